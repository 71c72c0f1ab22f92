# cmake -DPAGE=<viewer page> -DOUT=<generated .cpp> -P embed_page.cmake
# Writes the viewer page as two byte arrays, the text up to and with its data marker line and the
# text after it, so the plug-in can put the session's files between them. Fails the build when
# the page has no marker line or holds a byte outside ASCII.
set(marker "<!--zelvin-data-->\n")
file(READ "${PAGE}" text)
string(FIND "${text}" "${marker}" at)
if(at LESS 0)
  message(FATAL_ERROR "${PAGE} has no line <!--zelvin-data-->")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR head_length "${at} + ${marker_length}")
file(SIZE "${PAGE}" size)
math(EXPR tail_length "${size} - ${head_length}")

function(byte_array name offset length out)
  file(READ "${PAGE}" hex OFFSET ${offset} LIMIT ${length} HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  if(bytes MATCHES "0x[89a-f]")
    message(FATAL_ERROR "${PAGE} holds a byte outside ASCII: keep the page ASCII (entities, \\u escapes)")
  endif()
  # Twenty bytes a line.
  set(twenty "")
  foreach(i RANGE 1 20)
    string(APPEND twenty "0x[0-9a-f][0-9a-f],")
  endforeach()
  string(REGEX REPLACE "(${twenty})" "\\1\n  " bytes "${bytes}")
  set(${out} "extern const char ${name}[] = {\n  ${bytes}0};\nextern const std::size_t ${name}Length = ${length};\n"
      PARENT_SCOPE)
endfunction()

byte_array(kViewerPageHead 0 ${head_length} head)
byte_array(kViewerPageTail ${head_length} ${tail_length} tail)
set(generated "// Generated from the viewer page (viewer/src/, joined by viewer/join.py) by tracer/viewer/embed_page.cmake: do not edit.\n")
string(APPEND generated "#include \"tracer/viewer/viewer_page.h\"\n\n" "${head}" "\n" "${tail}")
file(WRITE "${OUT}" "${generated}")

// The session's id, clock and marks, and the header line of the saved files against the shared
// fixtures' headers.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/support/paths.h"
#include "tracer/attribution/session/file_header.h"
#include "tracer/attribution/session/session.h"

namespace {

// Binary mode keeps a carriage return, if the fixture has one, so that it shows up as a mismatch.
// getline drops the newline, which is put back because the header line ends with it. An unreadable
// fixture gives just a newline and fails the comparison.
std::string first_line(const std::string& fixture) {
  std::ifstream in(source_path(fixture), std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line + "\n";
}

// The fixtures' session: two marks, the second's label holding markup and an entity.
TEST(FileHeader, MatchesTheSharedFixtures) {
  std::vector<SessionMark> marks = {make_mark(1, 4, 1500.25, "warm up"), make_mark(2, 12, 3001.0, "<b>&amp;")};
  FileHeader h{"journal", 0x3f09a1c2d4e5b607ull, 40000, 0, 5123.004, &marks};
  EXPECT_EQ(file_header_line(h), first_line("tests/fixtures/sessions/session_v2.journal"));
  h.kind = "registry";
  h.time_ms = 5123.010;
  EXPECT_EQ(file_header_line(h), first_line("tests/fixtures/sessions/session_v2.registry"));
  h.version = 3;
  EXPECT_EQ(file_header_line(h), first_line("tests/fixtures/sessions/session_v3.registry"));
}

TEST(FileHeader, NoMarksAndLargeCounts) {
  // The first count is above 4294967295, so it would come out wrong if it passed through 32 bits.
  // A null marks pointer and an empty vector must both leave the marks field present but empty.
  FileHeader h{"journal", 1, 7, 123456789012ull, 0.0, nullptr};
  EXPECT_EQ(file_header_line(h),
            "#zelvin-journal 2\tsession=0000000000000001\tlimit=7\tfirst=123456789012\ttime=0.000\tmarks=\n");
  std::vector<SessionMark> none;
  h.marks = &none;
  EXPECT_EQ(file_header_line(h),
            "#zelvin-journal 2\tsession=0000000000000001\tlimit=7\tfirst=123456789012\ttime=0.000\tmarks=\n");
}

// Every byte: kept or %XX, and the value decodes back to the bytes given; none of the bytes that
// would break a header field survives.
TEST(FileHeader, PercentEncodingOfEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // The zero byte is added last, as a std::string of length one, because a plain literal would end
  // at it.
  all += std::string(1, '\0');
  std::string encoded = percent_encoded(all);
  for (char c : std::string("\t\n\r ,=")) EXPECT_EQ(encoded.find(c), std::string::npos) << int(c);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      // Two digits must follow the percent sign; stopping here keeps a cut-off escape from being
      // decoded as a shorter one.
      ASSERT_LE(i + 2, encoded.size() - 1);
      std::string hex = encoded.substr(i + 1, 2);
      // Upper-case digits only. This also reports text that stoi would accept in part, such as a
      // digit followed by another letter.
      EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
      decoded += static_cast<char>(std::stoi(hex, nullptr, 16));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  EXPECT_EQ(decoded, all);
  EXPECT_EQ(percent_encoded("Az09-_.~:/+@$?!()[]<>*"), "Az09-_.~:/+@$?!()[]<>*");
  // The percent sign is itself encoded, or decoding would be ambiguous. Byte FF must give two
  // digits even where char is signed and widens to a negative number.
  EXPECT_EQ(percent_encoded("a b%c=d,e\xff"), "a%20b%25c%3Dd%2Ce%FF");
}

TEST(SessionMarks, LabelsCutToTheirLimit) {
  std::string long_label(100, 'x');
  EXPECT_EQ(make_mark(1, 0, 0, long_label.c_str()).label, std::string(SessionMark::kMaxLabel, 'x'));
  EXPECT_EQ(make_mark(2, 0, 0, nullptr).label, "");
  // A cut that would split a character goes before it: 62 bytes, then the 3-byte "\u20ac" that
  // would end at byte 65; a byte no UTF-8 holds is cut where it falls.
  const std::string x62(62, 'x');
  EXPECT_EQ(make_mark(4, 0, 0, (x62 + "\xe2\x82\xac tail").c_str()).label, x62);
  EXPECT_EQ(make_mark(5, 0, 0, (x62 + "\xc3\xa4\xc3\xb6").c_str()).label, x62 + "\xc3\xa4");
  EXPECT_EQ(make_mark(6, 0, 0, (x62 + "\xff\xff\xff").c_str()).label, x62 + "\xff\xff");
  EXPECT_EQ(make_mark(3, 5, 9, "a\tb").label, "a\tb");   // kept as given, encoded when written
}

// However many marks a script makes, the session keeps the first and the latest ones, in order,
// and a saved file's header stays bounded (3,346 marks made a header line of 151,609 bytes when
// every mark was kept): even with every label at its longest and every byte of it encoded.
TEST(SessionMarks, TheFirstAndTheLatestAreKept) {
  clear_session_marks();
  const std::string label(SessionMark::kMaxLabel, '\t');   // each byte written as %09
  const unsigned made = 3346;
  for (unsigned n = 1; n <= made; ++n) add_session_mark(make_mark(n, 1000000000000ull + n, 4294967.295, label.c_str()));
  std::vector<SessionMark> kept = session_marks();
  ASSERT_EQ(kept.size(), kKeptMarks);
  EXPECT_EQ(kept[0].number, 1u);
  for (unsigned i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i].number, made - kKeptMarks + 1 + i) << i;
  EXPECT_EQ(kept.back().label, label);
  FileHeader h{"registry", 1, 40000, 0, 5123.0, &kept};
  std::string line = file_header_line(h);
  EXPECT_LE(line.size(), 16u * 1024) << line.size();
  EXPECT_NE(line.find(",3346:1000000003346:4294967.295:%09"), std::string::npos);
  // Fewer than the limit: every one kept.
  clear_session_marks();
  for (unsigned n = 1; n <= 3; ++n) add_session_mark(make_mark(n, n, n, nullptr));
  kept = session_marks();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2].number, 3u);
  clear_session_marks();
}

TEST(SessionId, DistinctNonZeroHex) {
  std::set<std::uint64_t> ids;
  for (std::uint32_t pid : {0u, 1u, 4242u})
    for (std::uint64_t counter : {0ull, 1ull, 123456789ull})
      for (std::uintptr_t load : {std::uintptr_t{0}, std::uintptr_t{0x10000000}, std::uintptr_t{0x10010000}})
        ids.insert(session_id_from(pid, counter, load));
  // Three values of each input make 3 * 3 * 3 = 27 combinations, and the set drops duplicates, so
  // 27 means that no two collided. The all-zero input is among them and must still give a nonzero
  // id.
  EXPECT_EQ(ids.size(), 27u);
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_NE(session_id_from(0, 0, 0), 0u);
  EXPECT_EQ(session_id_text(0x3f09a1c2d4e5b607ull), "3f09a1c2d4e5b607");
  EXPECT_EQ(session_id_text(1), "0000000000000001");
}

TEST(SessionTimes, ThreeDecimals) {
  EXPECT_EQ(ms_text(1500.25), "1500.250");
  EXPECT_EQ(ms_text(0), "0.000");
  // The largest 32-bit count, about 49.7 days in milliseconds, keeps all its digits and does not
  // turn into exponent form.
  EXPECT_EQ(ms_text(4294967295.0), "4294967295.000");
}

}  // namespace

#pragma once
#include <cstddef>
#include <string>

// A file written whole or not at all. The text goes to a temporary file beside the target (same
// directory, so the final rename stays on one volume); commit() flushes it and only then puts it
// in the target's place, so a failure on the way (a missing directory, a read-only or locked
// target, a full disk) leaves any earlier file as it was. The temporary is removed on every
// path that does not commit, a process exit or termination half-way included. Bytes are written
// as given (no line-end translation).
class SaveFile {
 public:
  explicit SaveFile(const std::string& path);
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  // Appends bytes; false once anything has failed (later writes are ignored).
  bool write(const char* text, std::size_t length);
  // While set, every write's bytes pass through `filter`, which appends what they become to the
  // buffer (text embedded in another format, escaped on its way); null writes bytes as given.
  class Filter {
   public:
    virtual void append(std::string& buffer, const char* text, std::size_t length) = 0;

   protected:
    ~Filter() = default;
  };
  void set_filter(Filter* filter) { filter_ = filter; }
  // Writes what is buffered, flushes and replaces the target. False on any failure.
  bool commit();

  bool failed() const { return error_ != 0; }
  // The system's reason for the first failure, with its code: "TEXT (error N)".
  std::string reason() const;

 private:
  bool fail(unsigned long error);
  bool set_delete_on_close(bool on);
  bool flush_buffer();

  std::string path_;
  std::string temp_;      // empty until the temporary exists
  void* handle_;          // the temporary, open for writing; INVALID_HANDLE_VALUE when closed
  std::string buffer_;
  Filter* filter_ = nullptr;
  unsigned long error_ = 0;
  bool committed_ = false;
  bool marked_ = false;   // the temporary goes when its handle closes (until commit unmarks it)
};

// A code-page conversion descriptor owned by a scope, so that every way out of
// a conversion, an exception included, closes it.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

namespace morvane {

class IconvHandle {
 public:
  IconvHandle(const std::string& to_code, const std::string& from_code) noexcept
      : handle_(iconv_open(to_code.c_str(), from_code.c_str())) {}
  ~IconvHandle() {
    if (IsOpen()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  // False when iconv has no conversion between the two encodings.
  bool IsOpen() const noexcept { return handle_ != kNotOpen; }

  // Converts in[0 .. in_length) from the initial shift state into out, which
  // has room for out_length bytes; afterwards out_length is the number written.
  // False when the handle is not open or not all of in could be converted.
  bool Convert(const char* in, size_t in_length, char* out, size_t& out_length) const noexcept {
    if (!IsOpen()) return false;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(in);  // iconv's interface, it only reads
    char* out_ptr = out;
    size_t out_left = out_length;
    const bool converted = iconv(handle_, &in_ptr, &in_length, &out_ptr, &out_left) != static_cast<size_t>(-1);
    out_length = static_cast<size_t>(out_ptr - out);
    return converted && in_length == 0;
  }

 private:
  static inline const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
  iconv_t handle_;
};

}  // namespace morvane

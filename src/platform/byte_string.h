// The counted, reference-managed string of 8-bit characters that every contestant
// works on. Its block layout is part of the contestants' contract:
//
//   [int32 reference count][int32 length][characters ...][0]
//                                        ^ the string points here
//
// The null pointer is the empty string. A block with reference count -1 is a
// constant (a literal): never written, never freed. Heap blocks come from
// malloc/realloc/free so that each deliverable's memory manager serves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvane {

struct ByteStringHeader {
  int32_t RefCount;
  int32_t Length;
};

inline constexpr int32_t kConstantRefCount = -1;

// Raises the runtime layer's out-of-memory exception; kept out of line so the
// header stays free of <string> and exception machinery.
[[noreturn]] void RaiseOutOfMemory();

class ByteString {
 public:
  ByteString() noexcept = default;
  ByteString(const ByteString& other) noexcept : text_(other.text_) { AddRef(text_); }
  ByteString(ByteString&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  ~ByteString() { ReleaseText(text_); }

  ByteString& operator=(const ByteString& other) noexcept {
    AddRef(other.text_);  // first, so self-assignment is safe
    ReleaseText(text_);
    text_ = other.text_;
    return *this;
  }
  ByteString& operator=(ByteString&& other) noexcept {
    if (this != &other) {
      char* old = text_;
      text_ = other.text_;
      other.text_ = nullptr;
      ReleaseText(old);
    }
    return *this;
  }

  // A fresh heap string holding a copy of count bytes at source (zero bytes
  // included); count <= 0 gives the empty string.
  static ByteString FromBytes(const void* source, int32_t count) {
    ByteString result = WithLength(count);
    if (count > 0) std::memcpy(result.text_, source, static_cast<size_t>(count));
    return result;
  }
  // A fresh heap string from a zero-terminated text.
  static ByteString FromCString(const char* text) {
    return FromBytes(text, static_cast<int32_t>(std::strlen(text)));
  }
  // A unique heap string of count characters whose text is left for the caller to
  // fill; the terminator is already in place. count <= 0 gives the empty string.
  static ByteString WithLength(int32_t count) {
    ByteString result;
    result.text_ = AllocateBlock(count);
    return result;
  }
  // Wraps a block whose header the caller laid out itself (constants, and the
  // validation's hand-built strings). The count is not changed; Detach before the
  // wrapper goes out of scope if the block must not be released through it.
  static ByteString Adopt(char* first_character) noexcept {
    ByteString result;
    result.text_ = first_character;
    return result;
  }
  // Gives up the reference without releasing it.
  char* Detach() noexcept {
    char* text = text_;
    text_ = nullptr;
    return text;
  }

  // Length from the length field only; a non-null block with length 0 is empty.
  int32_t Length() const noexcept {
    return text_ ? Header(text_)->Length : 0;
  }
  bool IsEmpty() const noexcept { return Length() <= 0; }

  // The first character, or nullptr for the null string. Read-only: the block
  // may be shared or constant.
  const char* Data() const noexcept { return text_; }
  const unsigned char* Bytes() const noexcept {
    return reinterpret_cast<const unsigned char*>(text_);
  }
  // The first character of a text the caller may write: makes it unique first.
  char* MutableData() {
    MakeUnique();
    return text_;
  }
  // The raw pointer with no copy on write; for code that has just allocated the
  // block itself, and for the checks that write header fields on purpose.
  char* Pointer() const noexcept { return text_; }

  // The two header fields, or nullptr for the null string.
  int32_t* RefCountField() const noexcept { return text_ ? &Header(text_)->RefCount : nullptr; }
  int32_t* LengthField() const noexcept { return text_ ? &Header(text_)->Length : nullptr; }
  int32_t RefCount() const noexcept { return text_ ? Header(text_)->RefCount : 0; }

  // New length, keeping the text up to the shorter of the two lengths; the result
  // is unique. 0 or less makes the string empty (null).
  void SetLength(int32_t count);
  // Ensures this variable owns its block alone (copy on write; constants get a
  // private copy with count 1).
  void MakeUnique();
  void Clear() noexcept {
    ReleaseText(text_);
    text_ = nullptr;
  }

  friend bool operator==(const ByteString& a, const ByteString& b) noexcept {
    const int32_t length = a.Length();
    if (length != b.Length()) return false;
    return length <= 0 || a.text_ == b.text_ || std::memcmp(a.text_, b.text_, static_cast<size_t>(length)) == 0;
  }

  ByteString& operator+=(const ByteString& tail);
  friend ByteString operator+(const ByteString& a, const ByteString& b);

  static ByteStringHeader* Header(char* text) noexcept {
    return reinterpret_cast<ByteStringHeader*>(text - sizeof(ByteStringHeader));
  }

 private:
  static char* AllocateBlock(int32_t count);

  static void AddRef(char* text) noexcept {
    if (text && Header(text)->RefCount >= 0)
      __atomic_add_fetch(&Header(text)->RefCount, 1, __ATOMIC_RELAXED);
  }
  static void ReleaseText(char* text) noexcept {
    if (!text) return;
    ByteStringHeader* header = Header(text);
    if (header->RefCount < 0) return;  // constant
    if (__atomic_sub_fetch(&header->RefCount, 1, __ATOMIC_ACQ_REL) == 0) FreeBlock(header);
  }
  static void FreeBlock(ByteStringHeader* header) noexcept;

  char* text_ = nullptr;
};

// Constant strings: "text"_bs names a static read-only block with count -1, so a
// literal costs no allocation and is never freed. Zero bytes inside the literal
// count as characters; ""_bs is the null string.
template <size_t N>
struct FixedText {
  char Text[N];
  constexpr FixedText(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) Text[i] = text[i];
  }
};

template <size_t N>
struct alignas(8) ConstantBlock {
  ByteStringHeader Header;
  char Text[N];
};

template <FixedText T>
inline constexpr ConstantBlock<sizeof(T.Text)> kConstantBlock = [] {
  ConstantBlock<sizeof(T.Text)> block{{kConstantRefCount, static_cast<int32_t>(sizeof(T.Text) - 1)}, {}};
  for (size_t i = 0; i < sizeof(T.Text); ++i) block.Text[i] = T.Text[i];
  return block;
}();

template <FixedText T>
ByteString operator""_bs() noexcept {
  if constexpr (sizeof(T.Text) == 1) {
    return ByteString();
  } else {
    return ByteString::Adopt(const_cast<char*>(kConstantBlock<T>.Text));
  }
}

}  // namespace morvane

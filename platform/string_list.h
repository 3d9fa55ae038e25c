#pragma once
// The platform's string list: an ordered list of Windows-1252 byte strings with a
// locale-aware, case-insensitive sort. All entries live in one byte buffer with an
// offset per entry, four bytes wide while the buffer stays below 4 GiB, so a list of
// millions of short strings costs little more than its bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if !defined(_WIN32)
struct UCollator;
#endif

namespace platform {

/// An allocator whose containers leave new elements uninitialised where the element type
/// allows, so that sizing a large buffer before filling it does not write it twice.
template <typename T>
struct TUninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUninitializedAllocator<U>;
  };
  TUninitializedAllocator() = default;
  template <typename U>
  TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
};

/// A vector whose resize leaves the new elements uninitialised.
template <typename T>
using TBuffer = std::vector<T, TUninitializedAllocator<T>>;

/// The ICU locale that the user's start-up settings (LC_ALL, LC_COLLATE, LANG) name, for
/// sorting. The C and POSIX locales give "root": ICU's own default for them
/// (en_US_POSIX) does not ignore case. So does every name ICU cannot open, as it sorts
/// the unknown names it does open. Read by the programs, which pass it on. On Windows it
/// is "", the user's own locale of the system's settings.
std::string UserSortLocale();

/// The order of the list's sort in one ICU locale ("root", "de", ...): the locale's
/// comparison at secondary strength (case ignored, accents counted), the empty string
/// first, and strings that it takes as equal in exact byte order, so that only equal
/// strings compare equal and equal entries always stand together. Holds the opened
/// collator; its use is safe from several threads.
/// On Windows the order is the system's: CompareString with NORM_IGNORECASE in the locale
/// named as Windows names them ("de-DE"; "de_DE" is taken too), "" being the user's own
/// (LOCALE_USER_DEFAULT) and "root" the invariant locale, with the same two rules kept.
class TSortOrder {
 public:
  /// Raises Exception("Sortierung nicht verfügbar: <locale>") when ICU has no such order.
  explicit TSortOrder(const std::string& locale);
  ~TSortOrder();
  TSortOrder(const TSortOrder&) = delete;
  TSortOrder& operator=(const TSortOrder&) = delete;

  /// Negative, zero or positive as `a` sorts before, with or after `b`.
  int Compare(std::string_view a, std::string_view b) const;

  /// `letters` (distinct bytes) rearranged so that any two words made of them compare as
  /// their first differing letters do in that sequence, a word before its extensions:
  /// the order of such words is then that of a walk that takes the letters in sequence.
  /// Empty where the locale's rules can make a difference (a letter weighed as several,
  /// or as nothing, letters that join into one, two that differ only below the first
  /// level, numbers compared by their value), and on Windows, whose rules are not known.
  std::optional<std::string> LetterOrder(std::string_view letters) const;
  /// LetterOrder in two steps, the second (some milliseconds: it looks through all of the
  /// locale's contractions) free to run beside other work: the letters in the order of
  /// their weights where each is one element of a weight of its own, then whether words
  /// of them do compare letter by letter in that sequence.
  std::optional<std::string> LetterSequence(std::string_view letters) const;
  bool WalksInSequence(std::string_view sequence) const;
  /// WalksInSequence in two parts, the longer first, which needs only the letters, so
  /// that it can begin before their sequence is known: whether some of the letters may
  /// join (a contraction or a prefix rule of the locale made of them alone; true where
  /// that cannot be known), then whether the words of up to two letters of the sequence
  /// come in its order.
  bool LettersMayJoin(std::string_view letters) const;
  /// LettersMayJoin where it is known without the search: where the locale tailors none
  /// of the letters (the root's lists made at build time answer), otherwise nothing.
  std::optional<bool> LettersJoinAtOnce(std::string_view letters) const;
  bool ComparesInSequence(std::string_view sequence) const;

#if defined(_WIN32)
  /// The locale's name for CompareStringEx; null for the user's own.
  const wchar_t* LocaleName() const { return locale_.empty() && user_ ? nullptr : locale_.c_str(); }

 private:
  std::wstring locale_;
  bool user_ = false;
#else
  const UCollator* Collator() const { return collator_; }

 private:
  UCollator* collator_;
#endif
};

class TStringList {
 public:
  TStringList() = default;

  void Add(std::string_view s);
  std::size_t Count() const {
    const std::size_t offsets = wide_.empty() ? narrow_.size() : wide_.size();
    return offsets == 0 ? 0 : offsets - 1;
  }
  /// The bytes of all entries together.
  std::size_t Bytes() const { return bytes_.size(); }
  /// Entry by 0-based index; valid until the list changes.
  std::string_view Strings(std::size_t index) const {
    // Wide offsets exist only where the bytes exceed 4 GiB, so only where size_t holds them.
    const auto begin = static_cast<std::size_t>(wide_.empty() ? narrow_[index] : wide_[index]);
    const auto end =
        static_cast<std::size_t>(wide_.empty() ? narrow_[index + 1] : wide_[index + 1]);
    return std::string_view(bytes_.data() + begin, end - begin);
  }
  std::string_view operator[](std::size_t index) const { return Strings(index); }
  /// Where entry `index` begins among the bytes of all entries, which stand one after
  /// another in the list's order; Offset(Count()) is Bytes(). For index <= Count().
  std::size_t Offset(std::size_t index) const {
    if (wide_.empty()) return narrow_.empty() ? 0 : narrow_[index];
    return static_cast<std::size_t>(wide_[index]);
  }
  /// Removes every entry and releases the storage.
  void Clear();
  /// Makes room for `count` entries of `bytes` bytes in all.
  void Reserve(std::size_t count, std::size_t bytes);

  /// Writes entries into places that AppendUnwritten made: each Add the next entry, its
  /// bytes right after the previous one's. Writers over disjoint places may run on
  /// different threads at once.
  class TSlots {
   public:
    void Add(std::string_view s);

   private:
    friend class TStringList;
    TSlots(TStringList& list, std::size_t entry, std::size_t byte);
    char* bytes_;
    std::uint32_t* narrow_;  // one of the two is null
    std::uint64_t* wide_;
    std::size_t entry_;  // the next entry's index
    std::size_t byte_;   // where its bytes begin
  };
  /// Appends `count` entries of `bytes` bytes in all whose contents come later, through
  /// Slots, so that several threads can fill one list in place. Until every appended
  /// entry is written, the list holds no valid entries from the first of them on.
  void AppendUnwritten(std::size_t count, std::size_t bytes);
  /// A writer from entry `entry` on, whose bytes begin at byte `byte` of the list.
  TSlots Slots(std::size_t entry, std::size_t byte) { return TSlots(*this, entry, byte); }

  /// What the caller knows of the entries it sorts.
  enum class TEntries {
    kAny,
    /// No entry occurs twice: the sort makes a key for each entry without searching for
    /// copies first. Copies, should there be any, still come out in order, each with a
    /// key of its own.
    kDistinct,
  };

  /// Sorts in `order`, on as many threads as the process may use for a long list; the
  /// sort keys are made once for each distinct entry. Raises EOutOfMemory, leaving the
  /// list as it was, when the sort's working memory does not fit.
  void Sort(const TSortOrder& order, TEntries entries = TEntries::kAny);
  /// The same in the order of an ICU locale (see TSortOrder).
  void Sort(const std::string& locale, TEntries entries = TEntries::kAny);

  /// Storage of a list of `count` entries of `bytes` bytes in all.
  static std::uint64_t ListMemory(std::uint64_t count, std::uint64_t bytes);
  /// The most that Sort needs besides the list itself, for `count` entries of `bytes`
  /// bytes, with sort keys estimated at one and a half bytes a character (Windows-1252
  /// letters in the usual locales take one; on Windows three, with eight an entry for
  /// the system's separators); longer keys are checked as they are made.
  /// The stacks and working memory of the threads it runs on are included.
  static std::uint64_t SortMemory(std::uint64_t count, std::uint64_t bytes,
                                  TEntries entries = TEntries::kAny);

 private:
  class TSorter;
  void Widen();

  TBuffer<char> bytes_;
  // Entry i is bytes_[offsets[i], offsets[i + 1]), in narrow_ while the bytes fit in 32
  // bits and in wide_ (narrow_ then empty) beyond. Both are empty, not {0}, while there
  // are no entries, so that a list that was moved from is an empty list.
  TBuffer<std::uint32_t> narrow_;
  TBuffer<std::uint64_t> wide_;
};

}  // namespace platform

// os_forms.h - the calls of one form of the platform interface, on types of their own, so one
// test program can make the same calls through two forms: the in-memory one (qorval::os, from
// qorval_core_memory) and the POSIX one compiled under another namespace (os_posix_form.cc).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qorval::testing {

// What info_of and identify_path report, in plain integers. Each form has its own file_info and
// file_kind types, which can't be compared with each other, while two form_info values can be
// compared field by field.
struct form_info {
  // The two halves of the form's file_identity; they mean something only as a pair, so compare
  // both.
  std::uint64_t volume = 0, file = 0;
  // Stays -1 after identify_path, which learns no kind; info_of stores the enum cast to int.
  int kind = -1;  // os::file_kind's value
  // In bytes, and 64 bits wide, so a file of 5 GiB keeps its full size.
  std::uint64_t size = 0;
};

// The form's io_result, copied field by field. Neither field is checked against the other, so a
// test sees exactly the count and the error the form gave.
struct form_io {
  std::size_t bytes = 0;
  int error = 0;
};

/// A hook's answer to the occurrence-th call of one kind (os::call's value), as os::fault has it.
struct planned_answer {
  // Compared with the call's enum value cast to int; an answer whose value matches no call made is
  // never given.
  int what = 0;
  // Counted from 1 and separately for each kind, because the hook adds to the count before it
  // compares. With 3 here, the first two calls of the kind get an empty fault and the third gets
  // this answer, however many calls of other kinds come between; 0 never matches.
  std::uint64_t occurrence = 1;
  // An errno value such as EIO, or 0 for no error.
  int error = 0;
  // Optional so that a partial of 0 stays distinct from no partial at all.
  std::optional<std::uint64_t> partial{};
  // The hook fills os::fault by position as error, partial, interrupt, so a change to the order of
  // that struct's fields has to be followed in the macro.
  int interrupt = 0;
};

/// The answers a form's seam gives, and its calls of each kind so far.
struct answer_plan {
  // The hook walks the whole list on each call and doesn't stop at a match, so of two answers with
  // the same kind and occurrence the later one wins. Answers are not removed once given; they
  // don't repeat because the count has moved on. The hook holds a pointer to the plan, so the plan
  // must outlive it, or set_answers(nullptr) must come first.
  std::vector<planned_answer> answers;
  // Indexed by the call's enum value and raised for every call that reaches the hook, answered or
  // not. Access goes through at(), so a value of 32 or more throws instead of writing past the
  // array. The counts carry on if the same plan is set again, so use a fresh plan, or clear them,
  // to count from 1.
  std::array<std::uint64_t, 32> made{};  // room for every os::call
};

// QORVAL_FORM_CALLS fills this by position, so the members and the macro's lambdas must stay in
// the same order. Handles travel as std::intptr_t because the forms share no types. The lambdas
// capture nothing: open files and the hook belong to the form itself, and two os_calls of one form
// act on the same state.
struct os_calls {
  // Returns 0 or an error, with the handle passed back through the reference.
  std::function<int(const std::string&, std::intptr_t&)> open_for_reading;
  /// With `create`; `how` says what the open found: 1 created, 2 readable.
  std::function<int(const std::string&, bool, std::intptr_t&, int& how)> open_for_writing;
  // Takes the handle by reference, so the form can change the caller's copy, and the path as well,
  // since a handle alone doesn't say which name to remove.
  std::function<int(std::intptr_t&, const std::string&)> remove_created;
  // Hands back no handle, so the caller has nothing to close.
  std::function<int(const std::string&)> check_creatable;
  // The first handle is passed by value and stays the caller's; the second receives the new one,
  // which needs a close of its own.
  std::function<int(std::intptr_t, std::intptr_t&)> open_again;
  std::function<int(std::intptr_t)> lock_exclusive;
  std::function<int(std::intptr_t&)> close;
  // The result is overwritten even when the call fails, so look at the error before using it.
  std::function<int(std::intptr_t, form_info&)> info_of;
  // Also resets kind to -1 and size to 0, so against an info_of result only volume and file can be
  // compared.
  std::function<int(const std::string&, form_info&)> identify_path;  // the identity alone
  // Has no offset: the bytes come from the handle's current place, so the order of calls matters.
  std::function<form_io(std::intptr_t, char*, std::size_t)> read;
  // Size comes before offset, and swapped arguments would still compile: read_at(f, into, 8, 5)
  // asks for 8 bytes starting at offset 5.
  std::function<form_io(std::intptr_t, char*, std::size_t, std::uint64_t)> read_at;
  std::function<form_io(std::intptr_t, const char*, std::size_t)> write;
  // Same argument order as read_at, with the 64-bit offset last.
  std::function<form_io(std::intptr_t, const char*, std::size_t, std::uint64_t)> write_at;
  // These two have the same signature, so swapping their lambdas in the macro would compile and
  // quietly make each do the other's work.
  std::function<int(std::intptr_t, std::uint64_t)> reserve, set_length;
  // Unlike the other int results this is no error code: it is the interrupt received, or 0 while
  // there has been none.
  std::function<int()> interrupt_received;
  /// Sets the form's hook to answer as `plan` says (nullptr: no hook).
  std::function<void(answer_plan*)> set_answers;
};

/// The POSIX form's calls (os_posix_form.cc).
os_calls posix_form_calls();

}  // namespace qorval::testing

// clang-format off
/// The calls of the form in namespace `ns` (the one holding `os`), as an os_calls.
#define QORVAL_FORM_CALLS(ns)                                                                                         \
  ::qorval::testing::os_calls {                                                                                       \
    [](const std::string& p, std::intptr_t& f) { return ns::os::open_for_reading(p, f); },                            \
    [](const std::string& p, bool create, std::intptr_t& f, int& how) {                                               \
      ns::os::writing_open found;                                                                                     \
      const int error = ns::os::open_for_writing(p, create, f, found);                                                \
      how = (found.created ? 1 : 0) | (found.readable ? 2 : 0);                                                       \
      return error;                                                                                                   \
    },                                                                                                                \
    [](std::intptr_t& f, const std::string& p) { return ns::os::remove_created(f, p); },                              \
    [](const std::string& p) { return ns::os::check_creatable(p); },                                                  \
    [](std::intptr_t f, std::intptr_t& out) { return ns::os::open_again(f, out); },                                   \
    [](std::intptr_t f) { return ns::os::lock_exclusive(f); },                                                        \
    [](std::intptr_t& f) { return ns::os::close(f); },                                                                \
    [](std::intptr_t f, ::qorval::testing::form_info& out) {                                                          \
      ns::os::file_info info;                                                                                         \
      const int error = ns::os::info_of(f, info);                                                                     \
      out = {info.identity.volume, info.identity.file, static_cast<int>(info.kind), info.size};                       \
      return error;                                                                                                   \
    },                                                                                                                \
    [](const std::string& p, ::qorval::testing::form_info& out) {                                                     \
      ns::os::file_identity identity;                                                                                 \
      const int error = ns::os::identify_path(p, identity);                                                           \
      out = {identity.volume, identity.file, -1, 0};                                                                  \
      return error;                                                                                                   \
    },                                                                                                                \
    [](std::intptr_t f, char* into, std::size_t size) {                                                               \
      const ns::os::io_result r = ns::os::read(f, into, size);                                                        \
      return ::qorval::testing::form_io{r.bytes, r.error};                                                            \
    },                                                                                                                \
    [](std::intptr_t f, char* into, std::size_t size, std::uint64_t offset) {                                         \
      const ns::os::io_result r = ns::os::read_at(f, into, size, offset);                                             \
      return ::qorval::testing::form_io{r.bytes, r.error};                                                            \
    },                                                                                                                \
    [](std::intptr_t f, const char* data, std::size_t size) {                                                         \
      const ns::os::io_result r = ns::os::write(f, data, size);                                                       \
      return ::qorval::testing::form_io{r.bytes, r.error};                                                            \
    },                                                                                                                \
    [](std::intptr_t f, const char* data, std::size_t size, std::uint64_t offset) {                                   \
      const ns::os::io_result r = ns::os::write_at(f, data, size, offset);                                            \
      return ::qorval::testing::form_io{r.bytes, r.error};                                                            \
    },                                                                                                                \
    [](std::intptr_t f, std::uint64_t length) { return ns::os::reserve(f, length); },                                 \
    [](std::intptr_t f, std::uint64_t length) { return ns::os::set_length(f, length); },                              \
    [] { return ns::os::interrupt_received(); },                                                                      \
    [](::qorval::testing::answer_plan* plan) {                                                                        \
      ns::os::set_fault_hook(plan == nullptr ? nullptr : +[](const ns::os::seam_call& c, void* context) {             \
        auto& p = *static_cast<::qorval::testing::answer_plan*>(context);                                             \
        const int what = static_cast<int>(c.what);                                                                    \
        const std::uint64_t occurrence = ++p.made.at(static_cast<std::size_t>(what));                                 \
        ns::os::fault answer;                                                                                         \
        for (const ::qorval::testing::planned_answer& a : p.answers)                                                  \
          if (a.what == what && a.occurrence == occurrence) answer = {a.error, a.partial, a.interrupt};               \
        return answer;                                                                                                \
      }, plan);                                                                                                       \
    },                                                                                                                \
  }
// clang-format on

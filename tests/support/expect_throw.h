// SPDX-License-Identifier: Apache-2.0
// The one way the tests check what a call throws: the exception's exact class and its whole
// message.
//
// Catch(Call) runs a call and reports what left it; everything else is built on it:
//   ExpectThrowMessage<E>(Call, "text")         exactly E, with exactly that message
//   ExpectThrowMessage(Call, typeid(E), "text")  the same for tables whose rows name the class
//   ExpectThrowDerivedMessage<E>(Call, "text")  E or a class derived from it, for a contract
//                                               that promises no more
//   ThrownMessage<E>(Call)                      the message of exactly E, for tests that check
//                                               its shape rather than its letters
//   Describe(...) / Failure(Class, "text")      "<class>: <message>", for logs of outcomes
// The message compared is the library exceptions' Message() (it keeps bytes that what() would
// cut at a zero byte), what() for other classes. Failures are reported at the caller's line.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace vantor::test {

// The line of the test that made a check, taken by a default argument.
#if defined(__cpp_lib_source_location)
using TSourceLocation = std::source_location;
#else
// For compilers without std::source_location in their standard library (clang before 15
// with libstdc++, which builds the fuzz targets): the same from the compiler's builtins.
struct TSourceLocation {
    static constexpr TSourceLocation current(const char* File = __builtin_FILE(),
                                             unsigned Line = __builtin_LINE()) noexcept {
        return TSourceLocation{File, Line};
    }
    constexpr const char* file_name() const noexcept { return FFile; }
    constexpr unsigned line() const noexcept { return FLine; }

    const char* FFile = "";
    unsigned FLine = 0;
};
#endif

// A readable (demangled) type name for failure messages.
std::string TypeName(const std::type_info& Type);
std::string TypeName(std::type_index Type);

// The whole message of an exception: Message() when the class has one, otherwise what().
std::string FullMessage(const std::exception& Error);

// What left a call.
struct TCaught {
    bool Thrown = false;
    // The exception, when it derives from std::exception; null for anything else thrown.
    std::exception_ptr Error;
    std::optional<std::type_index> Class;
    std::string Message;

    // "<exact class>: <whole message>", "nothing was thrown", or a note that the exception
    // does not derive from std::exception.
    std::string Describe() const;
    // Whether it is an exception of exactly `Expected` with `ExpectedMessage`.
    bool Is(std::type_index Expected, std::string_view ExpectedMessage) const;
};

// Runs `Call` and catches whatever it throws.
template <class F>
TCaught Catch(F&& Call) {
    TCaught caught;
    try {
        std::forward<F>(Call)();
    } catch (const std::exception& error) {
        caught.Thrown = true;
        caught.Error = std::current_exception();
        caught.Class = std::type_index(typeid(error));
        caught.Message = FullMessage(error);
    } catch (...) {
        caught.Thrown = true;
    }
    return caught;
}

enum class TClassMatch { Exact, ExactOrDerived };

// Success when `Call` throws an exception of class `Class` (exactly) whose whole message is
// `Message`; the failure names what was expected and what happened instead.
template <class F>
::testing::AssertionResult ThrowsMessage(F&& Call, std::type_index Class,
                                         std::string_view Message) {
    const TCaught caught = Catch(std::forward<F>(Call));
    if (caught.Is(Class, Message)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << TypeName(Class) << " with message \""
                                         << Message << "\", but got " << caught.Describe();
}

// The same with the class as a type, which may also accept classes derived from E.
template <class E, class F>
::testing::AssertionResult ThrowsMessage(F&& Call, std::string_view Message,
                                         TClassMatch Match = TClassMatch::Exact) {
    static_assert(std::is_base_of_v<std::exception, E>, "E must derive from std::exception");
    if (Match == TClassMatch::Exact) {
        return ThrowsMessage(std::forward<F>(Call), typeid(E), Message);
    }
    const TCaught caught = Catch(std::forward<F>(Call));
    bool derived = false;
    if (caught.Error) {
        try {
            std::rethrow_exception(caught.Error);
        } catch (const E&) {
            derived = true;
        } catch (...) {
        }
    }
    if (derived && caught.Message == Message) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected " << TypeName(typeid(E)) << " or a class derived from it with message \""
           << Message << "\", but got " << caught.Describe();
}

namespace detail {
inline void Report(const ::testing::AssertionResult& Result, const TSourceLocation& Where) {
    if (!Result) {
        ADD_FAILURE_AT(Where.file_name(), static_cast<int>(Where.line())) << Result.message();
    }
}
}  // namespace detail

// A non-fatal failure at the caller's line unless `Call` throws exactly E with `Message`.
template <class E, class F>
void ExpectThrowMessage(F&& Call, std::string_view Message,
                        TSourceLocation Where = TSourceLocation::current()) {
    detail::Report(ThrowsMessage<E>(std::forward<F>(Call), Message), Where);
}

// For tables whose rows name the class: the same with the class as a value.
template <class F>
void ExpectThrowMessage(F&& Call, std::type_index Class, std::string_view Message,
                        TSourceLocation Where = TSourceLocation::current()) {
    detail::Report(ThrowsMessage(std::forward<F>(Call), Class, Message), Where);
}

// A non-fatal failure at the caller's line unless `Call` throws E or a class derived from it,
// with `Message`.
template <class E, class F>
void ExpectThrowDerivedMessage(F&& Call, std::string_view Message,
                               TSourceLocation Where = TSourceLocation::current()) {
    detail::Report(ThrowsMessage<E>(std::forward<F>(Call), Message, TClassMatch::ExactOrDerived),
                   Where);
}

// The whole message of the exception of exactly class E that `Call` throws; a non-fatal
// failure at the caller's line and nullopt when it throws something else or nothing.
template <class E, class F>
std::optional<std::string> ThrownMessage(F&& Call,
                                         TSourceLocation Where = TSourceLocation::current()) {
    const TCaught caught = Catch(std::forward<F>(Call));
    if (caught.Class == std::type_index(typeid(E))) {
        return caught.Message;
    }
    ADD_FAILURE_AT(Where.file_name(), static_cast<int>(Where.line()))
        << "expected " << TypeName(typeid(E)) << ", but got " << caught.Describe();
    return std::nullopt;
}

// An exception as "<exact class>: <whole message>", for logs of many outcomes.
std::string Describe(const std::exception_ptr& Error);

// What Describe gives for an exception of exactly `Class` with `Message`.
std::string Failure(std::type_index Class, std::string_view Message);

}  // namespace vantor::test

// Checks that a call throws one exception class with one exact message.
//
// ExpectThrowMessage<E> demands exactly the class E (compared by typeid): a test that names
// ETesseractError fails when ETesseractLibraryError arrives, which is the precision the error
// contracts need. ExpectThrowDerivedMessage<E> accepts E or any class derived from it, for
// the rare contract that promises no more. Both compare the whole message: E's Message() when
// E has one (the library's exceptions do; it keeps bytes that what() would cut at a zero
// byte), otherwise what().
#pragma once

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <concepts>
#include <cstdlib>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vantor/ocr/errors.h"

namespace vantor::test {

// A readable (demangled) type name for failure messages.
inline std::string TypeName(const std::type_info& Type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(Type.name());
}

// The whole message of an exception caught as E.
template <class E>
std::string FullMessage(const E& Error) {
    if constexpr (requires {
                      { Error.Message() } -> std::convertible_to<std::string>;
                  }) {
        return std::string(Error.Message());
    } else {
        return std::string(Error.what());
    }
}

enum class TClassMatch { Exact, ExactOrDerived };

// Success when `Call` throws an E (as `Match` says) whose what() equals `Message`; the failure
// names what was expected and what happened instead.
template <class E, class F>
::testing::AssertionResult ThrowsMessage(F&& Call, std::string_view Message, TClassMatch Match) {
    static_assert(std::is_base_of_v<std::exception, E>, "E must derive from std::exception");
    const std::string expected =
        "expected " + TypeName(typeid(E)) +
        (Match == TClassMatch::Exact ? std::string() : std::string(" or a class derived from it")) +
        " with message \"" + std::string(Message) + "\"";
    try {
        std::forward<F>(Call)();
    } catch (const E& error) {
        const bool classMatches =
            Match == TClassMatch::ExactOrDerived || typeid(error) == typeid(E);
        const std::string message = FullMessage(error);
        if (classMatches && message == Message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << expected << ", but got " << TypeName(typeid(error))
                                             << " with message \"" << message << "\"";
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << expected << ", but got " << TypeName(typeid(error))
                                             << " with message \"" << error.what() << "\"";
    } catch (...) {
        return ::testing::AssertionFailure()
               << expected << ", but got an exception not derived from std::exception";
    }
    return ::testing::AssertionFailure() << expected << ", but nothing was thrown";
}

// A non-fatal failure at the caller's line unless `Call` throws exactly E with `Message`.
template <class E, class F>
void ExpectThrowMessage(F&& Call, std::string_view Message,
                        std::source_location Where = std::source_location::current()) {
    const ::testing::AssertionResult result =
        ThrowsMessage<E>(std::forward<F>(Call), Message, TClassMatch::Exact);
    if (!result) {
        ADD_FAILURE_AT(Where.file_name(), static_cast<int>(Where.line())) << result.message();
    }
}

// A non-fatal failure at the caller's line unless `Call` throws E or a class derived from it,
// with `Message`.
template <class E, class F>
void ExpectThrowDerivedMessage(F&& Call, std::string_view Message,
                               std::source_location Where = std::source_location::current()) {
    const ::testing::AssertionResult result =
        ThrowsMessage<E>(std::forward<F>(Call), Message, TClassMatch::ExactOrDerived);
    if (!result) {
        ADD_FAILURE_AT(Where.file_name(), static_cast<int>(Where.line())) << result.message();
    }
}

// An exception as "<exact class>: <whole message>", for logs of many outcomes.
inline std::string Describe(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const ocr::Exception& error) {
        return TypeName(typeid(error)) + ": " + error.Message();
    } catch (const std::exception& error) {
        return TypeName(typeid(error)) + ": " + error.what();
    } catch (...) {
        return "an exception not derived from std::exception";
    }
}

// What Describe gives for an exception of exactly `Class` with `Message`.
inline std::string Failure(const std::type_info& Class, const char* Message) {
    return TypeName(Class) + ": " + Message;
}

// For tables whose rows name the class: a non-fatal failure unless `Call` throws an
// exception whose dynamic class is exactly `Expected`, with `Message` (the library's own
// exceptions compared by Message(), which keeps bytes past a zero byte).
template <class F>
void ExpectThrowKind(F&& Call, const std::type_info& Expected, std::string_view Message,
                     std::source_location Where = std::source_location::current()) {
    std::string failure;
    try {
        std::forward<F>(Call)();
        failure = "nothing was thrown";
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const ocr::Exception*>(&error);
        const std::string message = own != nullptr ? own->Message() : error.what();
        if (typeid(error) == Expected && message == Message) {
            return;
        }
        failure = "got " + TypeName(typeid(error)) + " with message \"" + message + "\"";
    } catch (...) {
        failure = "got an exception not derived from std::exception";
    }
    ADD_FAILURE_AT(Where.file_name(), static_cast<int>(Where.line()))
        << "expected " << TypeName(Expected) << " with message \"" << Message << "\", but "
        << failure;
}

}  // namespace vantor::test

// Checks that a call raises exactly one exception class with exactly one message.
#pragma once

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "vantor/ocr/errors.h"

namespace vantor::unit_test {

inline std::string TypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// `fn` must raise an exception whose dynamic class is exactly `expected` (a subclass does
// not do) and whose message equals `message` in full. The library's own exceptions are
// compared by Message(), which keeps bytes that what() would cut at a zero byte.
template <class Fn>
void ExpectThrowKind(Fn&& fn, const std::type_info& expected, const std::string& message) {
    try {
        fn();
    } catch (const ocr::Exception& e) {
        EXPECT_EQ(std::type_index(typeid(e)), std::type_index(expected))
            << "raised " << TypeName(typeid(e)) << " instead of " << TypeName(expected)
            << ", message: " << e.Message();
        EXPECT_EQ(e.Message(), message);
        return;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::type_index(typeid(e)), std::type_index(expected))
            << "raised " << TypeName(typeid(e)) << " instead of " << TypeName(expected)
            << ", message: " << e.what();
        EXPECT_EQ(std::string(e.what()), message);
        return;
    } catch (...) {
        ADD_FAILURE() << "raised something that is no std::exception; expected "
                      << TypeName(expected);
        return;
    }
    ADD_FAILURE() << "nothing raised; expected " << TypeName(expected) << " \"" << message << "\"";
}

template <class E, class Fn>
void ExpectThrowMessage(Fn&& fn, const std::string& message) {
    ExpectThrowKind(std::forward<Fn>(fn), typeid(E), message);
}

}  // namespace vantor::unit_test

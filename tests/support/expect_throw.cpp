// SPDX-License-Identifier: Apache-2.0
#include "tests/support/expect_throw.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "vantor/ocr/errors.h"

namespace vantor::test {

// Turns a thrown exception into text that tests can compare. Catch stores the class and the
// FullMessage text in a TCaught, and its Describe hands both to Failure. A log line from Describe
// therefore matches one built directly with Failure, because both take the class name from
// TypeName.
std::string TypeName(const std::type_info& Type) {
    return TypeName(std::type_index(Type));
}

std::string TypeName(std::type_index Type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter; if it fails, the
    // mangled name is returned.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(Type.name());
}

std::string FullMessage(const std::exception& Error) {
    if (const auto* own = dynamic_cast<const ocr::Exception*>(&Error)) {
        return own->Message();
    }
    return Error.what();
}

std::string TCaught::Describe() const {
    if (!Thrown) {
        return "nothing was thrown";
    }
    if (!Class) {
        return "an exception not derived from std::exception";
    }
    return Failure(*Class, Message);
}

bool TCaught::Is(std::type_index Expected, std::string_view ExpectedMessage) const {
    // An empty Class equals no type_index, so a call that threw nothing answers false.
    return Class == Expected && Message == ExpectedMessage;
}

std::string Describe(const std::exception_ptr& Error) {
    return Catch([&] { std::rethrow_exception(Error); }).Describe();
}

std::string Failure(std::type_index Class, std::string_view Message) {
    return TypeName(Class) + ": " + std::string(Message);
}

}  // namespace vantor::test

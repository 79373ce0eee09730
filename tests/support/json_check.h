// SPDX-License-Identifier: Apache-2.0
// A strict JSON reader for checking what the library writes: it accepts exactly the grammar
// of RFC 8259 and nothing a lenient parser would let through, and gives back the value as a
// small tree whose members keep their order.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::test {

struct TJsonMember;

struct TJsonValue {
    enum class TKind { Null, Bool, Number, String, Array, Object };

    TKind Kind = TKind::Null;
    bool Bool = false;
    std::string Text;                  // a string's UTF-8, escapes decoded; a number as written
    std::vector<TJsonValue> Items;     // an array's
    std::vector<TJsonMember> Members;  // an object's, in their order

    // The value of the member `Key` of an object; nullptr when it has none.
    const TJsonValue* Find(std::string_view Key) const;
    // The names of an object's members, in their order.
    std::vector<std::string> Keys() const;
};

struct TJsonMember {
    std::string Key;
    TJsonValue Value;
};

// What ParseJson raises: the byte offset of the fault and what is wrong there.
class EJsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads `Text` as one JSON value with nothing around it but JSON's white space. Strict:
// well-formed UTF-8 only (no overlong forms, surrogates or code points above U+10FFFF), no
// control character unescaped in a string, \u escapes of surrogates only in high-low pairs,
// numbers exactly in JSON's grammar (no leading zeros, '+', bare '.', NaN or Infinity), the
// three literals in lower case, no trailing commas, no key twice in one object, and at most
// 512 levels of nesting. Raises EJsonError otherwise.
TJsonValue ParseJson(std::string_view Text);

}  // namespace vantor::test

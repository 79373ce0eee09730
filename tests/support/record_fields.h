// SPDX-License-Identifier: Apache-2.0
// The fields of a plain record (an aggregate without base classes), found by the compiler
// rather than written down by hand: how many a record has, references to them in declaration
// order, and a check that every field of a record and of the records inside it holds a value
// other than its default. A field added to a record changes its count, so a test that says
// what it expects of each field (as a table the size of the record, checked with FieldCount)
// stops compiling until it says what it expects of the new one too.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantor::test {

namespace detail {

// Converts to the type of whatever field it initialises; only named in unevaluated code.
struct TAnyField {
    template <class T>
    operator T() const;
};

template <class T>
struct TIsVector : std::false_type {};
template <class T, class A>
struct TIsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct TIsSpan : std::false_type {};
template <class T, std::size_t N>
struct TIsSpan<std::span<T, N>> : std::true_type {};

}  // namespace detail

// A record whose fields this header walks: an aggregate class, but not a list or a view.
template <class T>
inline constexpr bool kIsRecord = std::is_class_v<T>&& std::is_aggregate_v<T> &&
                                  !detail::TIsVector<T>::value && !detail::TIsSpan<T>::value;

// The number of fields of the record `T`: the most initialisers `T{...}` takes. Each
// initialiser converts to the type of the field it meets, so it initialises that field whole
// (a nested record too, with no brace elision into it), and one initialiser more than there
// are fields does not compile.
template <class T, class... TFields>
consteval std::size_t FieldCount() {
    static_assert(kIsRecord<T>, "FieldCount counts the fields of aggregate records");
    if constexpr (requires { T{TFields{}..., detail::TAnyField{}}; }) {
        return FieldCount<T, TFields..., detail::TAnyField>();
    } else {
        return sizeof...(TFields);
    }
}

// References to the fields of `Record`, in declaration order (const for a const record).
template <class R>
auto Tie(R& Record) {
    constexpr std::size_t count = FieldCount<std::remove_const_t<R>>();
    static_assert(count <= 12, "Tie binds records of up to 12 fields: add a case");
    if constexpr (count == 0) {
        return std::tie();
    } else if constexpr (count == 1) {
        auto& [a] = Record;
        return std::tie(a);
    } else if constexpr (count == 2) {
        auto& [a, b] = Record;
        return std::tie(a, b);
    } else if constexpr (count == 3) {
        auto& [a, b, c] = Record;
        return std::tie(a, b, c);
    } else if constexpr (count == 4) {
        auto& [a, b, c, d] = Record;
        return std::tie(a, b, c, d);
    } else if constexpr (count == 5) {
        auto& [a, b, c, d, e] = Record;
        return std::tie(a, b, c, d, e);
    } else if constexpr (count == 6) {
        auto& [a, b, c, d, e, f] = Record;
        return std::tie(a, b, c, d, e, f);
    } else if constexpr (count == 7) {
        auto& [a, b, c, d, e, f, g] = Record;
        return std::tie(a, b, c, d, e, f, g);
    } else if constexpr (count == 8) {
        auto& [a, b, c, d, e, f, g, h] = Record;
        return std::tie(a, b, c, d, e, f, g, h);
    } else if constexpr (count == 9) {
        auto& [a, b, c, d, e, f, g, h, i] = Record;
        return std::tie(a, b, c, d, e, f, g, h, i);
    } else if constexpr (count == 10) {
        auto& [a, b, c, d, e, f, g, h, i, j] = Record;
        return std::tie(a, b, c, d, e, f, g, h, i, j);
    } else if constexpr (count == 11) {
        auto& [a, b, c, d, e, f, g, h, i, j, k] = Record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k);
    } else {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l] = Record;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l);
    }
}

namespace detail {

template <class T>
void ExpectDiffers(const T& Value, const T& Default, const std::string& Name) {
    if constexpr (kIsRecord<T>) {
        const auto fields = Tie(Value);
        const auto defaults = Tie(Default);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (ExpectDiffers(std::get<I>(fields), std::get<I>(defaults),
                           Name + "." + std::to_string(I)),
             ...);
        }
        (std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
    } else if constexpr (TIsVector<T>::value || TIsSpan<T>::value) {
        EXPECT_FALSE(Value.empty()) << Name << " is empty";
        if constexpr (kIsRecord<typename T::value_type>) {
            for (std::size_t i = 0; i < Value.size(); ++i) {
                ExpectDiffers(Value[i], typename T::value_type{},
                              Name + "[" + std::to_string(i) + "]");
            }
        }
    } else {
        EXPECT_FALSE(Value == Default) << Name << " holds its default";
    }
}

}  // namespace detail

// Fails for each field of `Record` that holds what the same field of a default-made record
// (`T{}`, default member initialisers included) holds; a list or a view fails when it is
// empty. Records inside it are walked field by field, and so is every item of a list of
// records, against a default-made item. A failure names the field by its path from `Name`:
// field numbers count from 0 in declaration order, list items are in brackets
// ("TOcrResult.4[1].9[0].1": the confidence of the first symbol of the second word).
template <class T>
void ExpectEveryFieldSet(const T& Record, const std::string& Name) {
    detail::ExpectDiffers(Record, T{}, Name);
}

}  // namespace vantor::test

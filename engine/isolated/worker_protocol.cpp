// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/worker_protocol.h"

#include <new>
#include <stdexcept>
#include <typeinfo>

#include "vantor/ocr/errors.h"

namespace vantor::ocr::isolated {

namespace {

// ---- Every public record's members are in its field list ----

// Converts to any member type, to count an aggregate's members by how many it takes.
struct TAnyMember {
    template <class T>
    operator T() const;  // NOLINT(google-explicit-constructor): declared, never defined
};

// Counts by trial: each step asks whether T's braces accept one more TAnyMember and recurses while
// they do. THello accepts one, then two, and refuses a third, so the count is 2.
template <class T, class... TMembers>
constexpr std::size_t MemberCount() {
    if constexpr (requires { T{std::declval<TMembers>()..., TAnyMember{}}; }) {
        return MemberCount<T, TMembers..., TAnyMember>();
    } else {
        return sizeof...(TMembers);
    }
}

// Fields() ties one reference per listed member, so the size of that tuple type is the length of
// the list. Nothing is evaluated.
template <class T>
constexpr std::size_t FieldCount = std::tuple_size_v<decltype(Fields(std::declval<T&>()))>;

// Instantiated for every record a message holds, down to the records inside it; fails to
// compile, naming the record, when its field list leaves out a member.
template <class T>
struct TListsEveryMember;

template <class T>
constexpr bool ListsEveryMember() {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, std::span<const std::uint8_t>>) {
        return true;
    } else if constexpr (requires { typename T::value_type; }) {
        // A list has no field list of its own; what matters is the record it holds.
        return ListsEveryMember<typename T::value_type>();
    } else {
        return TListsEveryMember<T>::value;
    }
}

template <class T>
struct TListsEveryMember {
    static_assert(MemberCount<T>() == FieldCount<T>,
                  "a member of a record that crosses the channel is missing from its field list");
    static constexpr bool value = [] {
        using TFields = decltype(Fields(std::declval<T&>()));
        // Goes on into each listed field, with the reference that Fields() ties stripped from its
        // type. The closing `true` is the result for a record without fields.
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (ListsEveryMember<std::remove_cvref_t<std::tuple_element_t<I, TFields>>>() &&
                    ... && true);
        }
        (std::make_index_sequence<FieldCount<T>>{});
    }();
};

// These records travel outside a request's own record and reply, so they are named here instead of
// relying on the walk below.
static_assert(ListsEveryMember<THello>() && ListsEveryMember<TEngineState>() &&
              ListsEveryMember<TError>() && ListsEveryMember<TProgress>());
static_assert(
    [] {
        bool every = true;
        ForEachRequest([&every](auto Entry) {
            using TEntry = decltype(Entry);
            // The && may skip a call but not its instantiation, so the static_assert inside
            // TListsEveryMember is still checked for every entry.
            every = every && ListsEveryMember<typename TEntry::TRequest>() &&
                    ListsEveryMember<typename TEntry::TReply>();
        });
        return every;
    }(),
    "a member of a request or reply is missing from its field list");

// ---- Exceptions by id ----

// One row per exception class. Bases come before the classes derived from them, so the last
// row that matches an exception is its own class.
struct TErrorClass {
    std::uint16_t Id;
    // True for the row's class and for classes derived from it, which is why the order of the rows
    // matters.
    bool (*Is)(const Exception& Error);
    // Always throws; ThrowError counts on it not returning.
    void (*Raise)(const std::string& Message);
};

#define VANTOR_OCR_EXCEPTION(name, base, id)                                                     \
    TErrorClass{                                                                                 \
        id, [](const Exception& Error) { return dynamic_cast<const name*>(&Error) != nullptr; }, \
        [](const std::string& Message) { throw name(Message); }},
// Row 0 matches every Exception, so a search from the end finds a row even for a class the list
// doesn't name.
const TErrorClass kErrorClasses[] = {
    TErrorClass{0, [](const Exception&) { return true; },
                [](const std::string& Message) { throw Exception(Message); }},
#include "vantor/ocr/exceptions.inc"
};
#undef VANTOR_OCR_EXCEPTION

// The same list cut down to its ids, as constants that IdsAreUnique can compare at compile time.
#define VANTOR_OCR_EXCEPTION(name, base, id) id,
constexpr std::uint16_t kErrorIds[] = {
    0,
#include "vantor/ocr/exceptions.inc"
};
#undef VANTOR_OCR_EXCEPTION

constexpr bool IdsAreUnique() {
    for (std::size_t i = 0; i < std::size(kErrorIds); ++i) {
        for (std::size_t j = i + 1; j < std::size(kErrorIds); ++j) {
            if (kErrorIds[i] == kErrorIds[j]) {
                return false;
            }
        }
        // kBadAlloc stands for std::bad_alloc, which has no row, so no class may take that id.
        if (kErrorIds[i] == kBadAlloc) {
            return false;
        }
    }
    return true;
}
static_assert(IdsAreUnique(), "two exception classes share an id");

}  // namespace

std::uint32_t Version() {
    // The description is built and hashed on the first call only; later calls return the stored
    // digest.
    static const std::uint32_t version = VersionOf(ForEachRequest);
    return version;
}

TError CurrentError() noexcept {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type. With
        // none being handled, this ends the process.
        throw;
    } catch (const Exception& error) {
        // Runs from the last row down to row 0, so a derived class is tried before its bases. The
        // test comes before the decrement, which keeps the unsigned index from wrapping at 0.
        for (std::size_t row = std::size(kErrorClasses); row-- > 0;) {
            if (kErrorClasses[row].Is(error)) {
                return TError{kErrorClasses[row].Id, error.Message()};
            }
        }
    } catch (const std::bad_alloc&) {
        return TError{kBadAlloc, "Out of memory"};
    } catch (const std::exception& error) {
        // Anything else is the engine's failure.
        return TError{1, error.what()};
    } catch (...) {
    }
    return TError{1, "Unexpected error"};
}

void ThrowError(const TError& Error) {
    // Handled before the table, which has no row for this id; the message is dropped.
    if (Error.Id == kBadAlloc) {
        throw std::bad_alloc();
    }
    for (const TErrorClass& row : kErrorClasses) {
        if (row.Id == Error.Id) {
            row.Raise(Error.Message);
        }
    }
    throw ETesseractError(Error.Message);
}

// ---- Frames ----

namespace {
// The frame's length and its fields part's, before the fields part.
constexpr std::size_t kLengths = 2 * sizeof(std::uint64_t);

void Append(std::vector<std::uint8_t>& Bytes, const void* Data, std::size_t Size) {
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    Bytes.insert(Bytes.end(), bytes, bytes + Size);
}
}  // namespace

TWriter::TWriter(TKind Kind, std::uint64_t Sequence, bool Gather) : FGather(Gather) {
    // Room for the two lengths, which are known only once all fields are in; FillLengths writes
    // them.
    FBytes.resize(kLengths);
    Put(Kind);
    Put(Sequence);
}

void TWriter::PutBytes(const void* Data, std::size_t Size) {
    const auto count = static_cast<std::uint64_t>(Size);
    Put(count);
    // The count above goes into the fields part for any size. 65535 bytes still follow it there;
    // 65536 go after the fields part, the same limit TReader applies.
    if (count < kLargeBytes) {
        Append(FBytes, Data, Size);
    } else if (FGather) {
        FGathered.emplace_back(static_cast<const std::uint8_t*>(Data), Size);
    } else {
        // The count travels again before the bytes, because ReadFrame splits the large strings
        // without knowing the fields.
        Append(FCopied, &count, sizeof count);
        Append(FCopied, Data, Size);
    }
}

void TWriter::FillLengths() {
    const std::uint64_t fields = FBytes.size() - kLengths;
    // The length leaves out its own 8 bytes. A frame with just kind and sequence has 9 bytes of
    // fields and a length of 17; one gathered string of 65536 bytes makes them 17 and 65569.
    std::uint64_t length = sizeof fields + fields + FCopied.size();
    for (const std::span<const std::uint8_t> bytes : FGathered) {
        length += sizeof(std::uint64_t) + bytes.size();
    }
    std::memcpy(FBytes.data(), &length, sizeof length);
    std::memcpy(FBytes.data() + sizeof length, &fields, sizeof fields);
}

std::vector<std::uint8_t>& TWriter::Frame() {
    if (!FGathered.empty()) {
        throw std::logic_error("a gathered frame is sent by its parts");
    }
    // Joins once: a second pass would count the large strings already appended as fields.
    if (!FJoined) {
        FillLengths();
        FBytes.insert(FBytes.end(), FCopied.begin(), FCopied.end());
        FCopied = {};
        FJoined = true;
    }
    return FBytes;
}

std::vector<std::span<const std::uint8_t>> TWriter::Parts() {
    // After Frame() the buffer already holds everything, with its lengths set.
    if (FJoined) {
        return {FBytes};
    }
    FillLengths();
    std::vector<std::span<const std::uint8_t>> parts{FBytes};
    if (!FCopied.empty()) {
        parts.emplace_back(FCopied);
    }
    // Every count is in place before the parts point at them.
    FCounts.clear();
    for (const std::span<const std::uint8_t> bytes : FGathered) {
        FCounts.push_back(bytes.size());
    }
    for (std::size_t i = 0; i < FGathered.size(); ++i) {
        // This span points into the writer's own FCounts, so the parts are good only while the
        // writer lives and is not changed.
        parts.emplace_back(reinterpret_cast<const std::uint8_t*>(&FCounts[i]), sizeof FCounts[i]);
        parts.push_back(FGathered[i]);
    }
    return parts;
}

TReader::TReader(TFrame& Frame) : FRest(Frame.Fields), FLarge(Frame.LargeBytes) {
    Get(FKind);
    Get(FSequence);
}

const std::uint8_t* TReader::Take(std::uint64_t Size) {
    // Checked before the view shrinks, so a size announced beyond the remaining bytes raises
    // instead of reading past them.
    if (Size > FRest.size()) {
        throw ETesseractError(kMalformedMessage);
    }
    const std::uint8_t* at = FRest.data();
    FRest = FRest.subspan(static_cast<std::size_t>(Size));
    return at;
}

std::string& TReader::Large(std::uint64_t Size) {
    // Large strings are handed out strictly in frame order, and the count in the fields part must
    // equal the size that arrived.
    if (FNextLarge == FLarge.size() || FLarge[FNextLarge].size() != Size) {
        throw ETesseractError(kMalformedMessage);
    }
    return FLarge[FNextLarge++];
}

std::span<const std::uint8_t> TReader::Bytes() {
    const auto size = Get<std::uint64_t>();
    if (size >= kLargeBytes) {
        const std::string& bytes = Large(size);
        return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    }
    return {Take(size), static_cast<std::size_t>(size)};
}

void TReader::CheckEnd() const {
    // Both parts must be used up: a large string that no field claimed is as malformed as leftover
    // field bytes.
    if (!FRest.empty() || FNextLarge != FLarge.size()) {
        throw ETesseractError(kMalformedMessage);
    }
}

}  // namespace vantor::ocr::isolated

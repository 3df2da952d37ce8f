// The key table of a settings object: one constant row per template key, built once for
// the program, through which the section readers, the writer and the named setters and
// getters reach the object's values. A row names the key (its JSON name is the name at
// that position of the section's key list), the kind of value it takes and either the
// field it fills with the field's inclusive range and default, or the object's own
// validating setter and const getter where a range is not enough.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

enum class KeyKind : uint8_t { Int, Text, TextList, RangeList, ModeArray, SingleMode };

// The member-operation shapes of a settings class C, one setter and one getter per kind.
template <class C>
struct KeyOperations {
    using TextList = std::vector<std::string>;
    using RangeList = std::vector<ValueRange>;
    using ModeList = std::vector<ParsedModeEntry>;

    using IntSetter = int32_t (C::*)(int32_t);
    using TextSetter = int32_t (C::*)(const std::string&);
    using TextListSetter = int32_t (C::*)(const TextList&);
    using RangeListSetter = void (C::*)(const RangeList&);
    using ModeArraySetter = int32_t (C::*)(const ModeList&, std::string&);
    using SingleModeSetter = int32_t (C::*)(const ParsedModeEntry&, std::string&);
    using IntGetter = int32_t (C::*)() const;
    using TextGetter = std::string (C::*)() const;
    using TextListGetter = TextList (C::*)() const;
    using RangeListGetter = const RangeList& (C::*)() const;
    using ModeArrayGetter = ModeList (C::*)() const;
    using SingleModeGetter = ParsedModeEntry (C::*)() const;
};

template <class C>
struct KeyDescriptor {
    using Ops = KeyOperations<C>;

    int Key = 0;
    KeyKind Kind = KeyKind::Int;
    // An integer key stored straight into a field (int32 or 0/1 flag) after a range check.
    int32_t C::*IntField = nullptr;
    bool C::*FlagField = nullptr;
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Default = 0;
    // The object's own operations (null for a field key of kind Int).
    typename Ops::IntSetter SetInt = nullptr;
    typename Ops::IntGetter GetInt = nullptr;
    typename Ops::TextSetter SetText = nullptr;
    typename Ops::TextGetter GetText = nullptr;
    typename Ops::TextListSetter SetTextList = nullptr;
    typename Ops::TextListGetter GetTextList = nullptr;
    typename Ops::RangeListSetter SetRangeList = nullptr;
    typename Ops::RangeListGetter GetRangeList = nullptr;
    typename Ops::ModeArraySetter SetModeArray = nullptr;
    typename Ops::ModeArrayGetter GetModeArray = nullptr;
    typename Ops::SingleModeSetter SetSingleMode = nullptr;
    typename Ops::SingleModeGetter GetSingleMode = nullptr;
    // A key that is read but never written back (an older name of another key).
    bool ReadOnly = false;

    // ---- row builders ----
    static constexpr KeyDescriptor Field(int key, int32_t C::*field, int32_t min, int32_t max, int32_t def) {
        KeyDescriptor d;
        d.Key = key;
        d.IntField = field;
        d.Min = min;
        d.Max = max;
        d.Default = def;
        return d;
    }
    static constexpr KeyDescriptor Flag(int key, bool C::*field, bool def) {
        KeyDescriptor d;
        d.Key = key;
        d.FlagField = field;
        d.Max = 1;
        d.Default = def ? 1 : 0;
        return d;
    }
    // A key served by the object's own setter and getter; the kind follows from their shape.
    // A null getter marks a key that is read, never written.
    template <class Set, class Get>
    static constexpr KeyDescriptor Of(int key, Set set, Get get) {
        KeyDescriptor d;
        d.Key = key;
        d.Bind(set, get);
        d.ReadOnly = get == nullptr;
        return d;
    }

private:
    constexpr void Bind(typename Ops::IntSetter s, typename Ops::IntGetter g) { Kind = KeyKind::Int, SetInt = s, GetInt = g; }
    constexpr void Bind(typename Ops::TextSetter s, typename Ops::TextGetter g) { Kind = KeyKind::Text, SetText = s, GetText = g; }
    constexpr void Bind(typename Ops::TextListSetter s, typename Ops::TextListGetter g) {
        Kind = KeyKind::TextList, SetTextList = s, GetTextList = g;
    }
    constexpr void Bind(typename Ops::RangeListSetter s, typename Ops::RangeListGetter g) {
        Kind = KeyKind::RangeList, SetRangeList = s, GetRangeList = g;
    }
    constexpr void Bind(typename Ops::ModeArraySetter s, typename Ops::ModeArrayGetter g) {
        Kind = KeyKind::ModeArray, SetModeArray = s, GetModeArray = g;
    }
    constexpr void Bind(typename Ops::SingleModeSetter s, typename Ops::SingleModeGetter g) {
        Kind = KeyKind::SingleMode, SetSingleMode = s, GetSingleMode = g;
    }
};

// Lookups and calls over a class's table (C::KeyTable, C::KeyTableSize). A key that has no
// row of the asked kind takes no value of that kind.
template <class C>
struct KeyTableAccess {
    using Row = KeyDescriptor<C>;

    static const Row* Find(int key, KeyKind kind) {
        for (size_t i = 0; i < C::KeyTableSize; ++i)
            if (C::KeyTable[i].Key == key && C::KeyTable[i].Kind == kind) return &C::KeyTable[i];
        return nullptr;
    }
    static bool Has(int key, KeyKind kind, bool writable = false) {
        const Row* r = Find(key, kind);
        return r != nullptr && !(writable && r->ReadOnly);
    }
    static size_t Count(KeyKind kind, bool writable = false) {
        size_t n = 0;
        for (size_t i = 0; i < C::KeyTableSize; ++i)
            if (C::KeyTable[i].Kind == kind && !(writable && C::KeyTable[i].ReadOnly)) ++n;
        return n;
    }
    // Sets the defaults of the field keys.
    static void InitFields(C& obj) {
        for (size_t i = 0; i < C::KeyTableSize; ++i) {
            const Row& r = C::KeyTable[i];
            if (r.IntField) obj.*r.IntField = r.Default;
            if (r.FlagField) obj.*r.FlagField = r.Default != 0;
        }
    }

    // ---- calls: a key without a row answers kNoRow ----
    static constexpr int32_t kNoRow = INT32_MIN;

    static int32_t SetInt(C& obj, int key, int32_t v) {
        const Row* r = Find(key, KeyKind::Int);
        if (r == nullptr) return kNoRow;
        if (r->SetInt) return (obj.*r->SetInt)(v);
        if (v < r->Min || v > r->Max) return -10033;
        if (r->IntField)
            obj.*r->IntField = v;
        else
            obj.*r->FlagField = v != 0;
        return 0;
    }
    static int32_t GetInt(const C& obj, const Row& r) {
        if (r.GetInt) return (obj.*r.GetInt)();
        return r.IntField ? obj.*r.IntField : (obj.*r.FlagField ? 1 : 0);
    }
    // ---- getters by key: the value a template would be written with; empty when the key
    // has no row of that kind that writes it ----
    static int32_t GetIntKey(const C& obj, int key) {
        const Row* r = Find(key, KeyKind::Int);
        return r == nullptr ? 0 : GetInt(obj, *r);
    }
    static std::string GetTextKey(const C& obj, int key) {
        const Row* r = Find(key, KeyKind::Text);
        return r == nullptr ? std::string() : (obj.*r->GetText)();
    }
    static std::vector<std::string> GetTextListKey(const C& obj, int key) {
        const Row* r = Find(key, KeyKind::TextList);
        return r == nullptr || r->ReadOnly ? std::vector<std::string>() : (obj.*r->GetTextList)();
    }
    static std::vector<ValueRange> GetRangeListKey(const C& obj, int key) {
        const Row* r = Find(key, KeyKind::RangeList);
        return r == nullptr ? std::vector<ValueRange>() : (obj.*r->GetRangeList)();
    }
    static std::vector<ParsedModeEntry> GetModeArrayKey(const C& obj, int key) {
        const Row* r = Find(key, KeyKind::ModeArray);
        return r == nullptr ? std::vector<ParsedModeEntry>() : (obj.*r->GetModeArray)();
    }
    static ParsedModeEntry GetSingleModeKey(const C& obj, int key) {
        const Row* r = Find(key, KeyKind::SingleMode);
        return r == nullptr ? ParsedModeEntry() : (obj.*r->GetSingleMode)();
    }

    static int32_t SetText(C& obj, int key, const std::string& v) {
        const Row* r = Find(key, KeyKind::Text);
        return r == nullptr ? kNoRow : (obj.*r->SetText)(v);
    }
    static int32_t SetTextList(C& obj, int key, const std::vector<std::string>& v) {
        const Row* r = Find(key, KeyKind::TextList);
        return r == nullptr ? kNoRow : (obj.*r->SetTextList)(v);
    }
    static int32_t SetRangeList(C& obj, int key, const std::vector<ValueRange>& v) {
        const Row* r = Find(key, KeyKind::RangeList);
        if (r == nullptr) return kNoRow;
        (obj.*r->SetRangeList)(v);
        return 0;
    }
    static int32_t SetModeArray(C& obj, int key, const std::vector<ParsedModeEntry>& v, std::string& detail) {
        const Row* r = Find(key, KeyKind::ModeArray);
        return r == nullptr ? kNoRow : (obj.*r->SetModeArray)(v, detail);
    }
    static int32_t SetSingleMode(C& obj, int key, const ParsedModeEntry& v, std::string& detail) {
        const Row* r = Find(key, KeyKind::SingleMode);
        return r == nullptr ? kNoRow : (obj.*r->SetSingleMode)(v, detail);
    }
};

}  // namespace qtx
}  // namespace velorin

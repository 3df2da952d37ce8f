/*
 * Pins down when reference-counted objects live and die, and how the arrays built on that counting
 * behave. The counted probe raises a counter owned by the test as it is destroyed, so a check
 * after a scope closes shows whether it died and how often. The over-release test also redirects
 * the shared logger, and puts its settings back before it ends.
 */
#include "core/VLObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "core/VLLogger.h"

using namespace velorin;

namespace {

struct Probe : VLObjectBase {
    explicit Probe(int* deaths, uint32_t* lastCount = nullptr) : deaths_(deaths), lastCount_(lastCount) {}
    ~Probe() override {
        ++*deaths_;
        // The derived destructor runs before the base part is destroyed, so the count can still be
        // read here. It is copied out because the object is gone by the time the test compares it.
        if (lastCount_) *lastCount_ = static_cast<uint32_t>(GetRefCount());
    }
    int* deaths_;
    uint32_t* lastCount_;
};

}  // namespace

TEST(VLObject, CountsReferencesAndPoisonsBeforeDelete) {
    int deaths = 0;
    uint32_t lastCount = 0;
    {
        VLRef<Probe> a(new Probe(&deaths, &lastCount));
        EXPECT_EQ(a->GetRefCount(), 1);
        {
            VLRef<Probe> b = a;
            EXPECT_EQ(a->GetRefCount(), 2);
        }
        EXPECT_EQ(a->GetRefCount(), 1);
        VLRef<Probe>& same = a;
        a = same;  // self-assignment keeps the object alive
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(lastCount, kVLObjectPoison);
}

TEST(VLObject, OverReleaseIsLoggedNotThrownAndKeepsObject) {
    // Releases run inside destructors: a throw there would end the process.
    static_assert(noexcept(std::declval<VLObjectBase&>().Release()), "Release must not throw");
    const std::string dir = std::string(KORVATH_TEST_TMP) + "/overrelease/";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    VLLogger& logger = VLLogger::GetInstance();
    // These settings belong to a shared singleton, so they are saved before the change. Only
    // EXPECT checks stand between the change and the restore: a failing ASSERT would return early
    // and leave later tests logging into this directory.
    const int mode = logger.GetMode(), level = logger.GetLevel();
    const std::string oldDir = logger.GetLogDirectory();
    logger.SetLogging(VLLogger::kModeLogLines, 1, dir);

    int deaths = 0;
    const int64_t before = GetOverReleaseCount();
    {
        // Never held by a reference: its count stays 0. On the heap, since GCC takes the
        // release's delete path (never taken at count 0) for a delete of a stack object.
        std::unique_ptr<Probe> unheld(new Probe(&deaths));
        EXPECT_NO_THROW(unheld->Release());
        EXPECT_EQ(unheld->GetRefCount(), 0);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);  // died once, with its owner
    EXPECT_EQ(GetOverReleaseCount(), before + 1);
    logger.SetLogging(mode, level, oldDir);

    std::ifstream log(dir + "Korvath.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Release of an object whose count is 0"), std::string::npos) << text.str();
}

TEST(VLObject, AssignRetainsBeforeRelease) {
    // The new object is only kept alive by the old one: assignment must not delete it.
    struct Holder : VLObjectBase {
        VLRef<VLObjectBase> inner;
    };
    int deaths = 0;
    VLRef<VLObjectBase> ref(new Holder);
    Probe* inner = new Probe(&deaths);
    static_cast<Holder*>(ref.Get())->inner = inner;
    // The holder's reference makes the count 1 and this temporary makes it 2. Letting go of the
    // holder destroys it along with its reference, and once the temporary is gone too, ref is the
    // sole owner and the count is back to 1.
    ref = VLRef<VLObjectBase>(inner);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(inner->GetRefCount(), 1);
    ref.Reset();
    EXPECT_EQ(deaths, 1);
    ref.Reset();  // empty reset does nothing
    EXPECT_TRUE(ref.IsNull());
}

TEST(VLArray, ValueInitialisesAndFills) {
    VLRef<VLArray<unsigned char>> bytes(new VLArray<unsigned char>(5));
    ASSERT_EQ(bytes->Length(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*bytes)[i], 0);

    // The value comes first, then the length: three sevens, not seven threes.
    VLRef<VLArray<int>> sevens(new VLArray<int>(7, 3));
    ASSERT_EQ(sevens->Length(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*sevens)[i], 7);

    VLRef<VLArray<unsigned char>> empty(new VLArray<unsigned char>(0));
    EXPECT_NE(empty->Data(), nullptr);

    int deaths = 0;
    {
        // The slots start as null references. Filling one is enough to show that destroying the
        // array releases what its elements hold.
        VLRef<VLArray<VLRef<Probe>>> refs(new VLArray<VLRef<Probe>>(4));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE((*refs)[i].IsNull());
        (*refs)[2] = new Probe(&deaths);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(VLArray, NegativeLengthFailsToAllocate) {
    EXPECT_THROW(VLArray<int>(-1), std::bad_alloc);
}

TEST(ArrayRef, CopiesShareOneArray) {
    ArrayRef<unsigned char> a(3);
    {
        ArrayRef<unsigned char> b = a;
        b[1] = 42;
        EXPECT_EQ(a.array()->GetRefCount(), 2);
    }
    EXPECT_EQ(a[1], 42);
    EXPECT_EQ(a.array()->GetRefCount(), 1);
    ArrayRef<ArrayRef<unsigned char>> segments(2);
    EXPECT_TRUE(segments[0].empty());
}

TEST(VLArrayTest, NewIntArrayReplacesAndRefusesANegativeLength) {
    VLRef<VLArray<int>> a;
    ASSERT_TRUE(NewIntArray(a, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(0, a->Length());
    // This second reference takes the empty array's count to 2, and the replacement below must
    // bring it back to 1.
    VLRef<VLArray<int>> kept = a;
    ASSERT_TRUE(NewIntArray(a, 3));
    EXPECT_EQ(3, a->Length());
    EXPECT_EQ(0, (*a)[2]);
    EXPECT_EQ(1, kept->GetRefCount());  // the earlier array was released by the replacement
    // A refused length returns false instead of throwing, and a keeps its three-element array.
    EXPECT_FALSE(NewIntArray(a, -1));
    EXPECT_EQ(3, a->Length());
}

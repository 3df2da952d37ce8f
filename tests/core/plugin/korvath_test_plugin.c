/* Test plug-in: records the arguments of each export call in kvtest_state. */
#include <stdbool.h>

/* No export writes boolResult or byteResult: the caller sets them to choose what is returned. Each
   call overwrites just the slots it uses, so ints and factors can still hold values from an
   earlier call. */
struct KvTestState {
    int calls;
    const void* args[3];
    int ints[2];
    double factors[2];
    bool boolResult;
    unsigned char byteResult;
};

/* Exported so that the program loading the plug-in can look it up by name. Static storage starts
   zeroed, so until they are set the results are false and 0. */
__attribute__((visibility("default"))) struct KvTestState kvtest_state;

static void Record(const void* a, const void* b, const void* c) {
    ++kvtest_state.calls;
    kvtest_state.args[0] = a;
    kvtest_state.args[1] = b;
    kvtest_state.args[2] = c;
}

__attribute__((visibility("default"))) bool QTX_BinarizeImg(const void* entry, const void* src, void* dst) {
    Record(entry, src, dst);
    return kvtest_state.boolResult;
}

__attribute__((visibility("default"))) bool QTX_PreProcessGrayImg(const void* entry, const void* src, void* dst) {
    Record(entry, src, dst);
    return kvtest_state.boolResult;
}

__attribute__((visibility("default"))) void QTX_ScaleUpImg(const void* entry, const void* src, void* dst,
                                                           int interpolation, double fx, double fy) {
    Record(entry, src, dst);
    kvtest_state.ints[0] = interpolation;
    kvtest_state.factors[0] = fx;
    kvtest_state.factors[1] = fy;
}

/* The entry comes last here, so it lands in args[2], not in args[0] as in the image calls, and
   ints[0] holds the thread count instead of an interpolation. */
__attribute__((visibility("default"))) unsigned char QTX_PredetectRegionsOfInterest(
    const void* image, void* groups, int threadCount, int flag, const void* entry) {
    Record(image, groups, entry);
    kvtest_state.ints[0] = threadCount;
    kvtest_state.ints[1] = flag;
    return kvtest_state.byteResult;
}

__attribute__((visibility("default"))) void QTX_LocatedCodeAreaByExtendModule(void* region, void* areas,
                                                                              const void* entry) {
    Record(region, areas, entry);
}

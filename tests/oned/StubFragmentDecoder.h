// A fragment decoder that decodes nothing: test fakes override what they need.
#pragma once

#include <vector>

#include "oned/FragmentDecoder.h"

// Both decode methods return false and leave their output arguments untouched, so a caller sees
// whatever those held before the call.
class StubFragmentDecoder : public velorin::qtx::QTXIFragmentDecoder {
public:
    bool DecodeCharacter(velorin::qtx::FragmentDecodeContext*, const int*, int*, bool*, bool*, int*,
                         velorin::qtx::OnedUnit&, velorin::qtx::OnedUnit&) const override {
        return false;
    }
    bool DecodeCharacterByPattern(velorin::qtx::FragmentDecodeContext*, std::vector<velorin::qtx::OnedPattern>&,
                                  std::vector<velorin::qtx::OnedPattern>&, velorin::qtx::OnedPattern&, int*,
                                  const int*, int, const int*, int, bool*) const override {
        return false;
    }
    // The descriptor stays as its caller constructed it. A fake whose test looks up character rows
    // has to override this method, since no table is filled in here.
    void GetSymbologyDescriptor(velorin::qtx::OnedSymbologyDescriptor&, bool) const override {}
    void SelectStartStopPattern(velorin::qtx::FragmentDecodeContext*, velorin::qtx::OnedPattern&,
                                bool) const override {}
};

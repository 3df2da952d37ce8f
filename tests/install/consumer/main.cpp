/*
 * Exercises the C++ reader class through the public header and exits 0 when decoding returns a
 * negative code.
 */
#include <Korvath.h>
#include <cstdio>
int main() {
    velorin::qtx::CBarcodeReader reader;
    int rc = reader.DecodeFile("");
    std::printf("%s|%s\n", velorin::qtx::CBarcodeReader::GetVersion(), velorin::qtx::CBarcodeReader::GetErrorString(rc));
    return rc < 0 ? 0 : 1;
}

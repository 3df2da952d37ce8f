// OpenCV's own worker threads only spin beside the one thread a decode runs on: while any
// decode runs, OpenCV loops run serially; the last decode to finish puts back the caller's
// thread count.
#pragma once

namespace velorin {
namespace qtx {

class SerialOpenCvScope {
public:
    SerialOpenCvScope();
    ~SerialOpenCvScope();
    SerialOpenCvScope(const SerialOpenCvScope&) = delete;
    SerialOpenCvScope& operator=(const SerialOpenCvScope&) = delete;
};

}  // namespace qtx
}  // namespace velorin

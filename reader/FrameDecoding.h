// State of one reader's frame decoding: the run's parameters, the frame queue, the four result
// queues, the clarity filter, the unique-barcode memory, the two threads and their locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

struct QueuedFrame {
    int32_t number;
    unsigned char* buffer;  // owned
};

// One recent frame of the clarity filter; the buffer is owned until the filter decides on it.
struct ClarityEntry {
    int32_t number;
    unsigned char* buffer;
    int32_t clarity;
};

struct FrameErrorEntry {
    int32_t frame;
    int32_t code;
};

struct FrameTextEntry {
    int32_t frame;
    std::vector<tagTextResult*> packets;  // owned
};

struct FrameIntermediateEntry {
    std::vector<tagIntermediateResult*> records;  // owned; each carries its frame id
};

// Settings of the clarity filter and what it remembers between frames.
struct ClarityFilterState {
    int32_t delay = 2;        // K: places behind the newest frame the candidate lies
    int32_t lookBack = 3;     // W: older frames the candidate is compared with
    int32_t fps = 0;          // 0: estimated
    int64_t startClock = 0;   // processor clock (microseconds) of the first filtered frame; 0 not taken
    float threshold = 0.01f;
    std::deque<float> changeRatios;
    float changeRatioSum = 0.0f;
    tagRegionDefinition region{0, 0, 100, 100, 1};
    int32_t pixelFormat = IPF_GRAYSCALE;
    std::deque<ClarityEntry> history;

    // Look-back window and delay from the frame rate (0 keeps 3 and 2).
    void SetRate(int framesPerSecond);
    // Frees the buffers not decided yet and empties the history.
    void ClearHistory();
};

// Grey-level activity between neighbouring rows of the clarity region: the sum over row pairs of
// the absolute differences of whole 16-byte blocks, divided by 8. 0 for formats other than 2, 3,
// 6, 7, 10 and 12.
int32_t CalculateFrameClarity(const unsigned char* frame, int height, int width, int stride, int pixelFormat,
                              const tagRegionDefinition& region);

// Decides on the frame K places behind the newest entry of the history (just appended): its
// buffer when it is to be queued (number written), null otherwise (a rejected buffer is freed).
unsigned char* FilterFrameByClarity(ClarityFilterState& state, int32_t* number);

struct FrameDecodingState {
    // Run parameters.
    int32_t maxQueueLength = 0;
    int32_t maxResultQueueLength = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t pixelFormat = IPF_GRAYSCALE;
    int32_t autoFilter = 0;
    int64_t frameBytes = 0;
    int32_t clarityCalculationMethod = 1;
    int32_t clarityFilterMode = 1;
    int32_t duplicateForgetTime = 3000;
    int32_t orientation = 0;
    int32_t frameCounter = 0;
    int32_t highestTaken = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> died{false};  // the decode thread ended on an exception
    VLRef<CImageParameters> runTemplate;
    ClarityFilterState clarity;

    std::deque<QueuedFrame> frames;
    std::deque<FrameErrorEntry> errors;
    std::deque<FrameTextEntry> texts;
    std::deque<FrameTextEntry> uniques;
    std::deque<FrameIntermediateEntry> intermediates;
    std::map<std::string, int64_t> uniqueHistory;  // key text -> wall-clock milliseconds last seen

    std::mutex frameMutex;
    std::mutex resultMutex;
    std::condition_variable frameCondition;
    std::condition_variable resultCondition;
    std::thread decodeThread;
    std::thread resultThread;

    ErrorCallback errorCallback = nullptr;
    void* errorUserData = nullptr;
    TextResultCallback textCallback = nullptr;
    void* textUserData = nullptr;
    TextResultCallback uniqueCallback = nullptr;
    void* uniqueUserData = nullptr;
    IntermediateResultCallback intermediateCallback = nullptr;
    void* intermediateUserData = nullptr;

    void ClearFrames();
    void ClearResultQueues();
};

}  // namespace qtx
}  // namespace velorin

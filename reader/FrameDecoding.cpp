// Frame decoding: frames are copied into a bounded queue by AppendFrame; a decode thread takes
// the newest and decodes it like a raw buffer; a result thread hands each frame's code, results,
// new barcodes and intermediate results to the callbacks.
#include "reader/FrameDecoding.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "core/VLLogger.h"
#include "imaging/ImageLimits.h"
#include "imaging/PixelImport.h"
#include "reader/BarcodeReaderCore.h"
#include "reader/BarcodeReaderImpl.h"
#include "reader/TextResults.h"
#include "reader/IntermediateResultStore.h"
#include "reader/SerialOpenCv.h"
#include "region/IntermediateResults.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kErrorInvalidParameter = -10038;
constexpr int kErrorTemplateName = -10036;
constexpr int kErrorThreadExists = -10049;
constexpr int kErrorOrientation = -10063;
// How many numbers a waiting frame may lag behind the highest one taken before ThreadDecode throws
// the queue away.
constexpr int kBehindLimit = 16;

// Every frame is copied and may be read row by row by the clarity filter, so its geometry is
// judged once at the start, as a single raw buffer's is: -10007 for an unknown pixel format,
// -10018 for a stride shorter than a row, too many pixels, or more bytes per frame than the
// largest frame the pixel limit admits (8 bytes per pixel).
int CheckFrameGeometry(int width, int height, int stride, int format) {
    const int code = CheckRawBufferGeometry(width, height, stride, format);
    if (code != 0) return code;
    // The product is taken in 64 bits because stride * height can exceed an int.
    if (static_cast<int64_t>(stride) * height > kMaxImagePixels * 8) return kErrorInvalidBuffer;
    return 0;
}

// The text is passed as an argument and not as the format, so a percent sign in it would be
// printed as it is.
void Trace(const char* text) { VLLogger::GetInstance().Log(1, "%s\n", text); }

// This is the system clock, which can be set back; SelectUniqueBarcodes allows for that.
int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() /
           1000;
}

// The sort is stable, so packets that compare equal keep the order in which they were decoded.
// Without a template the list of modes is empty.
void SortPackets(std::vector<tagTextResult*>& packets, const CImageParameters* params) {
    const std::vector<int32_t> modes = params ? params->GetTextResultOrderModes() : std::vector<int32_t>();
    std::stable_sort(packets.begin(), packets.end(),
                     [&modes](const tagTextResult* a, const tagTextResult* b) { return CompareTextResults(modes, a, b); });
}

void FreePackets(std::vector<tagTextResult*>& packets) {
    for (tagTextResult*& p : packets) FreeTextResult(&p);
    packets.clear();
}

// Moves the packets into an array for a callback. The vector is emptied without freeing anything,
// as the array now owns the packets and the receiver owns the array.
tagTextResultArray* PacketArray(std::vector<tagTextResult*>& packets) {
    tagTextResultArray* array = new tagTextResultArray();
    array->resultsCount = static_cast<int32_t>(packets.size());
    array->results = new tagTextResult*[packets.size()]();
    std::copy(packets.begin(), packets.end(), array->results);
    packets.clear();
    return array;
}

}  // namespace

// The caller holds frameMutex, except that no lock is taken here to show it.
void FrameDecodingState::ClearFrames() {
    for (QueuedFrame& f : frames) delete[] f.buffer;
    frames.clear();
}

// Called with resultMutex held. Text and intermediate entries hold raw pointers, so their records
// are freed before the queues are emptied; error entries are plain numbers.
void FrameDecodingState::ClearResultQueues() {
    errors.clear();
    for (FrameTextEntry& e : texts) FreePackets(e.packets);
    texts.clear();
    for (FrameTextEntry& e : uniques) FreePackets(e.packets);
    uniques.clear();
    for (FrameIntermediateEntry& e : intermediates)
        for (tagIntermediateResult* r : e.records) FreeIntermediateResult(r);
    intermediates.clear();
}

// Fills in defaults and returns -10002 for a null record. The clarity filter is on, and the rate
// of 0 makes it estimate the rate itself. Frame size and stride are left for the caller.
int BarcodeReaderImpl::InitFrameDecodingParameters(tagFrameDecodingParameters* p) {
    if (!p) return -10002;
    p->maxQueueLength = 3;
    p->maxResultQueueLength = 10;
    p->width = 0;
    p->height = 0;
    p->stride = 0;
    p->imagePixelFormat = IPF_GRAYSCALE;
    // The whole frame, given in percent, so it fits whatever size the caller sets later.
    p->region = tagRegionDefinition{0, 0, 100, 100, 1};
    p->threshold = 0.01f;
    p->fps = 0;
    p->autoFilter = 1;
    p->clarityCalculationMethod = 1;
    p->clarityFilterMode = 1;
    p->duplicateForgetTime = 3000;
    p->orientation = 0;
    return 0;
}

// Shared last step of both start calls, run under the settings lock after the session's fields are
// set. Whatever the threads read has to be in place before they are created.
void BarcodeReaderImpl::LaunchFrameDecoding(const VLRef<CImageParameters>& runTemplate) {
    FrameDecodingState& f = *m_frames;
    f.stop = false;
    f.died = false;
    f.runTemplate = runTemplate;
    // The template is this session's own clone, so writing the queue length into it does not touch
    // the reader's settings.
    runTemplate->SetFrameDecodingValue(f.maxQueueLength);
    m_core->SetTemplate(runTemplate);
    m_core->m_stopControlled.store(true);
    f.frameCounter = 0;
    f.highestTaken = 0;
    f.frameBytes = static_cast<int64_t>(f.stride) * f.height;
    // Set before the threads exist, so the start calls and callback setters already refuse to
    // change what the threads will read.
    m_frameDecodingRunning.store(true);
    Trace("StartFrameDecoding_startThread_decode");
    f.decodeThread = std::thread(&BarcodeReaderImpl::ThreadDecode, this);
    Trace("StartFrameDecoding_startThread_threadResultProcess");
    f.resultThread = std::thread(&BarcodeReaderImpl::ThreadResultProcess, this);
    Trace("StartFrameDecoding_startThread_end");
}

// Checks the arguments in a fixed order (running session, sizes, geometry, template), and the
// first failure decides the code. Session fields are written after the last check, so a refused
// call leaves them as they were.
int BarcodeReaderImpl::StartFrameDecoding(int maxQueueLength, int maxResultQueueLength, int width, int height,
                                          int stride, int format, const char* templateName) {
    Trace("StartFrameDecoding_startThread_s");
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return kErrorThreadExists;
    if (maxQueueLength <= 0 || maxResultQueueLength <= 0 || width <= 0 || height <= 0) return kErrorInvalidParameter;
    if (const int geometry = CheckFrameGeometry(width, height, stride, format)) return geometry;
    VLRef<CImageParameters> found = FindTemplate(templateName ? templateName : "");
    if (!found) return kErrorTemplateName;
    // Decoding works on a copy, so later changes to the reader's templates do not reach a running
    // session.
    VLRef<CImageParameters> runTemplate = found->Clone();
    if (!runTemplate) return kErrorTemplateName;
    Trace("StartFrameDecoding_startThread_s2");
    FrameDecodingState& f = *m_frames;
    f.maxQueueLength = maxQueueLength;
    f.maxResultQueueLength = maxResultQueueLength;
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.pixelFormat = format;
    // Without the filter, AppendFrame puts frames straight into the queue under their own numbers.
    f.autoFilter = 0;
    Trace("StartFrameDecoding_startThread_middle");
    LaunchFrameDecoding(runTemplate);
    return 0;
}

int BarcodeReaderImpl::StartFrameDecodingEx(const tagFrameDecodingParameters& p, const char* templateName) {
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return kErrorThreadExists;
    if (p.maxQueueLength <= 0 || p.width <= 0 || p.height <= 0 || p.maxResultQueueLength <= 0)
        return kErrorInvalidParameter;
    if (const int geometry = CheckFrameGeometry(p.width, p.height, p.stride, p.imagePixelFormat)) return geometry;
    FrameDecodingState& f = *m_frames;
    f.clarity.region = p.region;
    const tagRegionDefinition& r = p.region;
    // The region needs left < right and top < bottom with no negative left or top. The cast lets
    // one comparison cover both ends of the forget time: -1 becomes 4294967295 and is refused like
    // 600001.
    if (r.regionLeft < 0 || r.regionRight < 0 || r.regionLeft >= r.regionRight || r.regionTop < 0 ||
        r.regionTop >= r.regionBottom || static_cast<uint32_t>(p.duplicateForgetTime) > 600000u)
        return kErrorInvalidParameter;
    VLRef<CImageParameters> found = FindTemplate(templateName ? templateName : "");
    if (!found) return kErrorTemplateName;
    VLRef<CImageParameters> runTemplate = found->Clone();
    if (!runTemplate) return kErrorTemplateName;
    if (p.orientation != 0 && p.orientation != 90 && p.orientation != 180 && p.orientation != 270)
        return kErrorOrientation;
    ClarityFilterState& c = f.clarity;
    // Starts the filter afresh. With a rate of 0, SetRate gives its defaults, and the cleared
    // startClock makes the filter begin its own estimate at the first frame.
    c.SetRate(p.fps);
    c.fps = p.fps;
    c.startClock = 0;
    c.threshold = p.threshold;
    c.changeRatios.clear();
    c.changeRatioSum = 0.0f;
    c.pixelFormat = p.imagePixelFormat;
    f.maxQueueLength = p.maxQueueLength;
    f.maxResultQueueLength = p.maxResultQueueLength;
    f.width = p.width;
    f.height = p.height;
    f.stride = p.stride;
    f.pixelFormat = p.imagePixelFormat;
    f.autoFilter = p.autoFilter;
    f.clarityCalculationMethod = p.clarityCalculationMethod;
    f.clarityFilterMode = p.clarityFilterMode;
    f.duplicateForgetTime = p.duplicateForgetTime;
    f.orientation = p.orientation;
    LaunchFrameDecoding(runTemplate);
    return 0;
}

// Numbers the frame, copies it, passes it through the clarity filter if that is on, and queues
// what comes out. Returns the number even when the frame is dropped on the way; -1 means no
// session or a null frame.
int BarcodeReaderImpl::AppendFrame(const unsigned char* frame) {
    SyncLock lock(m_settingsMutex);
    if (!IsFrameDecodingRunning() || !frame) return -1;
    FrameDecodingState& f = *m_frames;
    // The decode thread ended on an exception. It is joined first because assigning to a
    // std::thread that is still joinable ends the program.
    if (f.died) {
        if (f.decodeThread.joinable()) f.decodeThread.join();
        f.died = false;
        f.decodeThread = std::thread(&BarcodeReaderImpl::ThreadDecode, this);
    }
    const int n = ++f.frameCounter;
    {
        std::lock_guard<std::mutex> q(f.frameMutex);
        // With a limit of 3, a new frame is dropped once 5 are waiting. The lock is released
        // before the copy below, so the decode thread is not held up by it.
        if (static_cast<int64_t>(f.frames.size()) > f.maxQueueLength + 1) return n;
    }
    if (f.frameBytes <= 0) return n;
    // If memory runs out the frame is dropped and the session goes on.
    unsigned char* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(f.frameBytes)];
    if (!buffer) return n;
    std::memcpy(buffer, frame, static_cast<size_t>(f.frameBytes));
    int32_t queuedNumber = n;
    if (f.autoFilter != 0 && f.clarityFilterMode == 1) {
        const int32_t clarity = f.clarityCalculationMethod == 1
                                    ? CalculateFrameClarity(buffer, f.height, f.width, f.stride, f.pixelFormat,
                                                            f.clarity.region)
                                    : 0;
        // The history owns the buffer from here. What the filter returns can be an earlier frame
        // with its own number: with a delay of 2, appending frame 3 can queue frame 1, while the
        // caller still gets 3.
        f.clarity.history.push_back({n, buffer, clarity});
        buffer = FilterFrameByClarity(f.clarity, &queuedNumber);
        if (!buffer) return n;
    }
    {
        std::lock_guard<std::mutex> q(f.frameMutex);
        f.frames.push_back({queuedNumber, buffer});
        // Reported under the queue lock, so the length matches the queue at that moment.
        m_core->SetFrameQueueLength(static_cast<int>(f.frames.size()));
    }
    // One wake-up is enough, as the decode thread is the one waiter on this condition.
    f.frameCondition.notify_one();
    return n;
}

// Counts frames waiting to be decoded; those held in the clarity history are not included.
int BarcodeReaderImpl::GetLengthOfFrameQueue() {
    std::lock_guard<std::mutex> q(m_frames->frameMutex);
    return static_cast<int>(m_frames->frames.size());
}

// Signals both threads, joins them and then frees what they left behind. Results still waiting are
// freed without being delivered. Without a session it returns 0 and does nothing.
int BarcodeReaderImpl::StopFrameDecoding() {
    std::thread decodeThread, resultThread;
    {
        SyncLock lock(m_settingsMutex);
        if (!IsFrameDecodingRunning()) return 0;
        FrameDecodingState& f = *m_frames;
        {
            // Both mutexes are held while stop is set. Otherwise a thread could test its wait
            // condition, miss the notification and sleep on, and the join below would not return.
            std::lock_guard<std::mutex> q(f.frameMutex);
            std::lock_guard<std::mutex> r(f.resultMutex);
            f.stop = true;
        }
        f.frameCondition.notify_all();
        f.resultCondition.notify_all();
        // The handles are moved into locals, so they can be joined after the settings lock is
        // released.
        decodeThread = std::move(f.decodeThread);
        resultThread = std::move(f.resultThread);
    }
    // Joined without the settings lock: a callback may still call AppendFrame or a setter.
    if (decodeThread.joinable()) decodeThread.join();
    if (resultThread.joinable()) resultThread.join();
    SyncLock lock(m_settingsMutex);
    FrameDecodingState& f = *m_frames;
    // A restart by AppendFrame after the handles were taken leaves one more thread to end.
    if (f.decodeThread.joinable()) f.decodeThread.join();
    {
        // The threads have ended by now, so nothing can be queued after these two clean-ups.
        std::lock_guard<std::mutex> q(f.frameMutex);
        f.ClearFrames();
    }
    {
        std::lock_guard<std::mutex> r(f.resultMutex);
        f.ClearResultQueues();
    }
    m_core->m_stopControlled.store(false);
    f.clarity.ClearHistory();
    f.orientation = 0;
    f.runTemplate.Reset();
    // Comes last: until then a start call returns -10049 and cannot meet a half-cleared state.
    m_frameDecodingRunning.store(false);
    return 0;
}

template <class Callback>
int BarcodeReaderImpl::SetCallback(Callback& slot, void*& userSlot, Callback callback, void* userData) {
    // Refused during a session because both threads read the callback slots without a lock. The
    // function and its user pointer are changed together.
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return kErrorThreadExists;
    slot = callback;
    userSlot = userData;
    return 0;
}

int BarcodeReaderImpl::SetErrorCallback(ErrorCallback callback, void* userData) {
    return SetCallback(m_frames->errorCallback, m_frames->errorUserData, callback, userData);
}
int BarcodeReaderImpl::SetTextResultCallback(TextResultCallback callback, void* userData) {
    return SetCallback(m_frames->textCallback, m_frames->textUserData, callback, userData);
}
int BarcodeReaderImpl::SetUniqueBarcodeCallback(TextResultCallback callback, void* userData) {
    return SetCallback(m_frames->uniqueCallback, m_frames->uniqueUserData, callback, userData);
}
int BarcodeReaderImpl::SetIntermediateResultCallback(IntermediateResultCallback callback, void* userData) {
    return SetCallback(m_frames->intermediateCallback, m_frames->intermediateUserData, callback, userData);
}

// Adds copies of the packets not seen within duplicateForgetTime to unique. A barcode is known by
// its format string followed by its text.
void BarcodeReaderImpl::SelectUniqueBarcodes(std::vector<tagTextResult*>& unique) {
    FrameDecodingState& f = *m_frames;
    const int64_t now = WallClockMs();
    for (auto it = f.uniqueHistory.begin(); it != f.uniqueHistory.end();) {
        const int64_t age = now - it->second;
        // A negative age means the clock was set back; such an entry is dropped, as it might
        // otherwise stay for a long time. An age equal to the forget time has expired too.
        if (age < 0 || age >= f.duplicateForgetTime)
            it = f.uniqueHistory.erase(it);
        else
            ++it;
    }
    for (const tagTextResult* p : m_packets) {
        if (!p) continue;
        // A std::string must not be built from a null pointer, hence the tests.
        std::string key = p->barcodeFormatString ? p->barcodeFormatString : "";
        key += p->barcodeText ? p->barcodeText : "";
        // A copy is needed because the two lists go to different queues and are freed separately.
        if (f.uniqueHistory.find(key) == f.uniqueHistory.end()) unique.push_back(CopyTextResult(p));
        // Renewed at each sighting, so the time runs from the last one. With 3000 ms, sightings at
        // 0, 2000 and 4000 are reported once; the next at 7000 is 3000 old and is reported again.
        // A barcode found twice in one frame is also reported once.
        f.uniqueHistory[key] = now;
    }
}

// Takes the newest waiting frame, decodes it without holding a lock, then queues the outcome for
// ThreadResultProcess. Ends on stop or after an exception.
void BarcodeReaderImpl::ThreadDecode() {
    FrameDecodingState& f = *m_frames;
    for (;;) {
        QueuedFrame frame{0, nullptr};
        {
            std::unique_lock<std::mutex> q(f.frameMutex);
            if (f.stop) return;
            Trace("threadDecode_s2");
            // Too long a queue is thrown away whole, so decoding continues with fresh frames and
            // does not work through a backlog.
            if (static_cast<int64_t>(f.frames.size()) > f.maxQueueLength) f.ClearFrames();
            Trace("threadDecode_emptys");
            f.frameCondition.wait(q, [&f] { return !f.frames.empty() || f.stop; });
            Trace("threadDecode_emptye");
            if (f.stop) return;
            // The newest frame is taken first; older ones stay and get their turn if nothing newer
            // arrives.
            const int k = f.frames.back().number;
            // If 40 was the highest number taken and the newest waiting is 24, the lag is 16 and
            // the whole queue is dropped as out of date.
            if (f.highestTaken - k >= kBehindLimit) {
                f.ClearFrames();
                continue;
            }
            if (k >= f.highestTaken) f.highestTaken = k;
            // The entry's pointer is copied and then popped without a delete, so this thread owns
            // the buffer and has to free it on each way out.
            frame = f.frames.back();
            f.frames.pop_back();
        }
        if (f.stop) {
            delete[] frame.buffer;
            return;
        }
        m_core->ClearResults();
        m_packets.clear();
        int rc = 0;
        std::vector<tagTextResult*> unique;
        try {
            Trace("threadDecode_decode");
            const int counter = ++m_decodeCounter;
            const int s = f.runTemplate
                              ? PrepareIntermediateResultFolder(f.runTemplate->GetIntermediateResultSavingMode(), counter)
                              : counter;
            {
                // The scope object covers the decode call and nothing after it.
                SerialOpenCvScope serial;
                rc = m_core->DecodeBuffer(frame.buffer, f.width, f.height, f.stride, f.pixelFormat, m_packets, s);
            }
            const int saveError = m_core->TakeIntermediateSaveError();
            // A failure to save is reported only if the decoding itself succeeded, so it does not
            // hide a decode error.
            if (rc == 0 && saveError != 0) rc = saveError;
            // Runs before the unique copies are made, so whatever it changes in the packets is in
            // the copies as well.
            ApplyOrientation(f.width, f.height, f.orientation);
            if (f.uniqueCallback) SelectUniqueBarcodes(unique);
        } catch (...) {
            FreePackets(unique);
            ClearTextResults();
            ClearIntermediateResults();
            delete[] frame.buffer;
            f.died = true;
            return;
        }
        Trace("threadDecode_enddecode");
        delete[] frame.buffer;
        {
            std::lock_guard<std::mutex> q(f.frameMutex);
            // Frames pile up while one is decoded, so the limit is checked again here.
            if (static_cast<int64_t>(f.frames.size()) > f.maxQueueLength) f.ClearFrames();
        }
        bool appended = false;
        {
            std::lock_guard<std::mutex> r(f.resultMutex);
            // Each queue has this limit for itself; when it is full, the oldest entry makes room.
            const size_t cap = static_cast<size_t>(f.maxResultQueueLength);
            if (f.errorCallback) {
                if (f.errors.size() >= cap) f.errors.pop_front();
                // Queued for each decoded frame, also with code 0, while the text queues get an
                // entry only if there are packets.
                f.errors.push_back({frame.number, rc});
                appended = true;
            }
            if (f.textCallback && !m_packets.empty()) {
                if (f.texts.size() >= cap) {
                    FreePackets(f.texts.front().packets);
                    f.texts.pop_front();
                }
                SortPackets(m_packets, f.runTemplate.Get());
                // The entry takes over the pointers. The list is then emptied without freeing, so
                // the packets have one owner.
                f.texts.push_back({frame.number, m_packets});
                m_packets.clear();
                appended = true;
            }
            if (f.uniqueCallback && !unique.empty()) {
                if (f.uniques.size() >= cap) {
                    FreePackets(f.uniques.front().packets);
                    f.uniques.pop_front();
                }
                SortPackets(unique, f.runTemplate.Get());
                f.uniques.push_back({frame.number, unique});
                // Leaves FreePackets below with nothing to free for copies that are now queued.
                unique.clear();
                appended = true;
            }
            if (f.intermediateCallback) {
                FrameIntermediateEntry entry;
                m_core->TakeIntermediateResults(entry.records);
                if (!entry.records.empty()) {
                    if (f.intermediates.size() >= cap) {
                        for (tagIntermediateResult* rec : f.intermediates.front().records) FreeIntermediateResult(rec);
                        f.intermediates.pop_front();
                    }
                    // The result thread reads the frame number from the first record, since the
                    // entry itself is not given one here.
                    for (tagIntermediateResult* rec : entry.records) rec->frameId = frame.number;
                    f.intermediates.push_back(std::move(entry));
                    appended = true;
                }
            } else {
                m_core->FreeIntermediateResults();
            }
            FreePackets(unique);
            ClearTextResults();
            // Sent while resultMutex is held and only if something was added, so the result thread
            // is not woken for nothing.
            if (appended) f.resultCondition.notify_all();
            Trace("threadDecode_end");
        }
    }
}

// Delivers queued results in cycles: text, unique barcodes, error code, intermediate results. Each
// stream takes its own oldest entry, so one cycle can deliver different frames, for example when a
// frame had no text.
void BarcodeReaderImpl::ThreadResultProcess() {
    FrameDecodingState& f = *m_frames;
    Trace("threadResultProcess_start");
    const int registered = (f.textCallback ? 1 : 0) + (f.uniqueCallback ? 1 : 0) + (f.errorCallback ? 1 : 0) +
                           (f.intermediateCallback ? 1 : 0);
    // With no callback the thread ends at once, and StopFrameDecoding joins it without waiting.
    // The count holds for the whole session because the setters refuse changes.
    if (registered == 0) return;
    Trace("threadResultProcess_s2");
    // Read with resultMutex held. A queue without a callback counts as empty, so it cannot keep
    // the thread awake.
    auto allEmpty = [&f] {
        return (!f.textCallback || f.texts.empty()) && (!f.uniqueCallback || f.uniques.empty()) &&
               (!f.errorCallback || f.errors.empty()) && (!f.intermediateCallback || f.intermediates.empty());
    };
    for (;;) {
        Trace("threadResultProcess_s3");
        int emptyQueues = 0;
        // One entry per callback a cycle, so the streams advance together; callbacks run unlocked.
        auto deliverText = [&](std::deque<FrameTextEntry>& queue, TextResultCallback cb, void* user) {
            FrameTextEntry entry{0, {}};
            {
                std::lock_guard<std::mutex> r(f.resultMutex);
                if (queue.empty()) {
                    ++emptyQueues;
                    return true;
                }
                // Returns false for stop alone. The entry stays in its queue and is freed by
                // ClearResultQueues.
                if (f.stop) return false;
                entry = std::move(queue.front());
                queue.pop_front();
            }
            // Ownership of the array passes to the callback. The lock is already released, so a
            // slow callback does not block the decode thread.
            cb(entry.frame, PacketArray(entry.packets), user);
            return true;
        };
        if (f.textCallback) {
            Trace("threadResultProcess_m_textResultcb");
            if (!deliverText(f.texts, f.textCallback, f.textUserData)) return;
        }
        if (f.uniqueCallback && !deliverText(f.uniques, f.uniqueCallback, f.uniqueUserData)) return;
        if (f.errorCallback) {
            Trace("threadResultProcess_m_errorcb");
            FrameErrorEntry entry{0, 0};
            bool have = false;
            {
                std::lock_guard<std::mutex> r(f.resultMutex);
                if (f.errors.empty()) {
                    ++emptyQueues;
                } else {
                    if (f.stop) return;
                    entry = f.errors.front();
                    f.errors.pop_front();
                    have = true;
                }
            }
            // Called after the lock's scope has closed, which is why the entry is copied out and
            // have remembers that there was one.
            if (have) f.errorCallback(entry.frame, entry.code, f.errorUserData);
        }
        if (f.intermediateCallback) {
            Trace("threadResultProcess_m_imResultcb");
            FrameIntermediateEntry entry;
            bool have = false;
            {
                std::lock_guard<std::mutex> r(f.resultMutex);
                if (f.intermediates.empty()) {
                    ++emptyQueues;
                } else {
                    if (f.stop) return;
                    entry = std::move(f.intermediates.front());
                    f.intermediates.pop_front();
                    have = true;
                }
            }
            if (have) {
                tagIntermediateResultArray* array = new tagIntermediateResultArray();
                array->resultsCount = static_cast<int32_t>(entry.records.size());
                array->results = new tagIntermediateResult*[entry.records.size()]();
                std::copy(entry.records.begin(), entry.records.end(), array->results);
                // Reference records reach the receiver: this reader takes them back until freed.
                for (const tagIntermediateResult* rec : entry.records) RegisterIntermediateReferences(rec, m_readerId);
                const int frameId = entry.records.empty() ? 0 : entry.records.front()->frameId;
                f.intermediateCallback(frameId, array, f.intermediateUserData);
            }
        }
        {
            std::unique_lock<std::mutex> r(f.resultMutex);
            if (f.stop) return;
            // Sleeps only if each registered queue was empty in this cycle. With text and error
            // callbacks, one text entry and no error give a count of 1 out of 2, so the loop runs
            // again. The condition is tested under the lock, so an entry added since the queues
            // were looked at is not missed.
            if (emptyQueues == registered) f.resultCondition.wait(r, [&] { return !allEmpty() || f.stop; });
            if (f.stop) return;
        }
        Trace("threadResultProcess_endonce");
    }
}

}  // namespace qtx
}  // namespace velorin

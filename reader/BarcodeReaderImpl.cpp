/*
 * Runs each decode request of a reader under one settings mutex and keeps what it yields. A decode
 * entry point turns away callers while frame decoding runs, drops the previous text results, picks
 * a template, hands the work to the core and finishes through FinishDecode. Text packets end up in
 * m_packets and intermediate records in m_intermediateResults, both freed by this class;
 * GetAllTextResults later filters, sorts and copies the packets for the caller. The stop controls
 * bypass the mutex and work from the timeout that BeginDecode stored.
 */
#include "reader/BarcodeReaderImpl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "core/Base64.h"
#include "core/VLLogger.h"
#include "params/ErrorCodes.h"
#include "reader/BarcodeReaderCore.h"
#include "reader/IntermediateResultStore.h"
#include "reader/SerialOpenCv.h"
#include "region/IntermediateResults.h"
#include "reader/TemplateCalls.h"
#include "reader/TextResults.h"

namespace velorin {
namespace qtx {

namespace {

const char* kConfigFileName = "KorvathConfig.ini";

// Runs one core entry point; an exception that gets this far becomes an error code.
template <typename Call>
int GuardedDecode(Call call) {
    try {
        // Declared inside the try block, so the scope ends before a handler runs, whether the call
        // returns or throws.
        SerialOpenCvScope serial;
        return call();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first or running out
        // of memory would be reported as -10000.
        return -10001;
    } catch (const std::exception&) {
        return -10000;
    }
}

// Atomic, so readers constructed on different threads still get distinct ids. The id is what ties
// a reference payload to the reader that handed it out.
std::atomic<int64_t> g_nextReaderId(1);

// The caller's records as the pipeline reads them: reference payloads are replaced by holders of
// this reader's own, found by the caller's pointer in the registry (never read through it).
class CheckedIntermediateResults {
public:
    // False when a reference payload is not a live one of this reader.
    bool Build(const tagIntermediateResultArray& source, int64_t readerId) {
        // The count must not be negative, which the caller checks first. All three vectors get
        // their full size before the loop because m_pointers keeps addresses of elements of
        // m_records; growing that vector later would leave them dangling.
        const size_t n = static_cast<size_t>(source.resultsCount);
        m_records.resize(n);
        m_payloads.resize(n);
        m_pointers.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // A shallow copy: records of other types still point at the caller's payloads, so the
            // caller's array has to outlive the decode. Changing r.results below alters this copy
            // and not the caller's record.
            std::memcpy(&m_records[i], source.results[i], sizeof(tagIntermediateResult));
            m_pointers[i] = &m_records[i];
            tagIntermediateResult& r = m_records[i];
            if (r.dataType != IMRDT_REFERENCE) continue;
            if (r.resultsCount <= 0 || !r.results) return false;
            for (int k = 0; k < r.resultsCount; ++k) {
                VLRef<VLObjectBase> object = LookupIntermediateReference(r.results[k], readerId);
                if (!object) return false;
                // Each holder is its own allocation, so the raw pointer stored in m_payloads stays
                // good when m_holders grows.
                m_holders.emplace_back(new IntermediateResultReference);
                m_holders.back()->object = object;
                m_payloads[i].push_back(m_holders.back().get());
            }
            // Taken after the inner loop, since push_back may move the buffer. A record with three
            // references ends up pointing at three holders in the same order.
            r.results = m_payloads[i].data();
        }
        m_array.resultsCount = source.resultsCount;
        m_array.results = m_pointers.data();
        return true;
    }
    const tagIntermediateResultArray* Get() const { return &m_array; }

private:
    tagIntermediateResultArray m_array{};
    std::vector<tagIntermediateResult> m_records;
    std::vector<tagIntermediateResult*> m_pointers;
    std::vector<std::vector<void*>> m_payloads;
    std::vector<std::unique_ptr<IntermediateResultReference>> m_holders;
};

}  // namespace

// INT_MIN in m_coreTimeout means that no decode has begun yet; SetTerminateThreshold tests for it.
BarcodeReaderImpl::BarcodeReaderImpl()
    : m_readerId(g_nextReaderId.fetch_add(1)),
      m_decodeCounter(0),
      m_frameDecodingRunning(false),
      m_orientation(0),
      m_coreTimeout(INT_MIN) {
    m_currentTemplate = new CImageParameters();
    std::string configPath;
    GetSystemConfigPath(kConfigFileName, configPath);
    LoadLoggerConfig(configPath);
    m_core = std::make_unique<BarcodeReaderCore>();
    m_frames = std::make_unique<FrameDecodingState>();
}

// Out of line: the core's type is complete only here.
BarcodeReaderImpl::~BarcodeReaderImpl() {
    // Frame decoding is stopped first, so that the results and the core are not torn down while it
    // still runs.
    StopFrameDecoding();
    ClearTextResults();
    ClearIntermediateResults();
}

void BarcodeReaderImpl::ClearTextResults() {
    for (tagTextResult*& p : m_packets) FreeTextResult(&p);
    m_packets.clear();
    // The core's list is emptied without freeing its packets, so this does not free anything
    // twice. It also frees the intermediate results that the core still keeps.
    m_core->ClearResults();
}

void BarcodeReaderImpl::ClearIntermediateResults() {
    for (tagIntermediateResult* r : m_intermediateResults) FreeIntermediateResult(r);
    m_intermediateResults.clear();
}

// A null or empty name selects the current template. An unknown name gives an empty reference,
// which the decode methods report as -10036; the first match wins if names repeat.
VLRef<CImageParameters> BarcodeReaderImpl::FindTemplate(const char* name) const {
    if (!name || !*name) return m_currentTemplate;
    const std::string wanted(name);
    for (const VLRef<CImageParameters>& t : m_namedTemplates)
        if (t && t->GetName() == wanted) return t;
    return VLRef<CImageParameters>();
}

// Needs a non-null template and the settings lock held. The counter is raised before use, so the
// first decode passes 1 to the folder preparation, and the value returned from there is the decode
// number the core gets.
int BarcodeReaderImpl::BeginDecode(const VLRef<CImageParameters>& params) {
    m_core->SetTemplate(params);
    m_coreTimeout.store(params->GetTimeout());
    const int number = ++m_decodeCounter;
    return PrepareIntermediateResultFolder(params->GetIntermediateResultSavingMode(), number);
}

int BarcodeReaderImpl::GetIntermediateResults(tagIntermediateResultArray** results) {
    if (!results) return -10002;
    *results = nullptr;
    if (IsFrameDecodingRunning()) return -10049;
    try {
        *results = CopyIntermediateResults(m_intermediateResults, m_readerId);
    } catch (const std::bad_alloc&) {
        return -10001;
    }
    return 0;
}

// The intermediate results are taken from the core before ClearResults, which would free them. A
// save error replaces only a result of 0; a decode that failed keeps its own code. Code -10026 is
// the one failure that does not clear the core.
int BarcodeReaderImpl::FinishDecode(int result) {
    m_core->TakeIntermediateResults(m_intermediateResults);
    const int saveError = m_core->TakeIntermediateSaveError();
    if (result != 0 && result != -10026) m_core->ClearResults();
    // The results stay; the files that could not be written are what the call reports.
    return result == 0 && saveError != 0 ? saveError : result;
}

// Shared path of the file and in-memory decodes. The old results are dropped before the template
// and input are checked, so a call failing with -10036 or -10002 leaves the reader empty, while
// -10049 leaves it untouched.
template <class Decode>
int BarcodeReaderImpl::DecodeFileInput(const void* input, const char* templateName, Decode decode) {
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return -10049;
    ClearTextResults();
    ClearIntermediateResults();
    VLRef<CImageParameters> params = FindTemplate(templateName);
    if (!params) return -10036;
    if (!input) return -10002;
    const int number = BeginDecode(params);
    const int result = GuardedDecode([&] { return decode(number); });
    // The reader owns the packets; the core's list was only a view of them.
    m_packets = m_core->GetResultPackets();
    // Both lists hold the same pointers after the copy, so the core's is emptied to leave one
    // owner.
    m_core->GetResultPackets().clear();
    return FinishDecode(result);
}

int BarcodeReaderImpl::DecodeFile(const char* fileName, const char* templateName) {
    return DecodeFileInput(fileName, templateName, [&](int number) { return m_core->DecodeFile(fileName, number); });
}

int BarcodeReaderImpl::DecodeFileInMemory(const unsigned char* bytes, int count, const char* templateName) {
    return DecodeFileInput(bytes, templateName,
                           [&](int number) { return m_core->DecodeFileInMemory(bytes, count, number); });
}

int BarcodeReaderImpl::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                    int format, int orientation, const char* templateName) {
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return -10049;
    // Checked before anything is cleared, so a bad orientation keeps the previous results. A null
    // buffer or unknown template is found after the clearing and loses them.
    if (orientation != 0 && orientation != 90 && orientation != 180 && orientation != 270) return -10063;
    ClearTextResults();
    ClearIntermediateResults();
    if (!buffer) return -10002;
    VLRef<CImageParameters> params = FindTemplate(templateName);
    if (!params) return -10036;
    m_orientation = orientation;
    const int number = BeginDecode(params);
    const int result = GuardedDecode(
        [&] { return m_core->DecodeBuffer(buffer, width, height, stride, format, m_packets, number); });
    const int code = FinishDecode(result);
    // Runs after the core has filled m_packets, as it writes into the finished packets.
    ApplyOrientation(width, height, m_orientation);
    m_orientation = 0;
    return code;
}

int BarcodeReaderImpl::DecodeBase64String(const char* text, const char* templateName) {
    {
        // The lock covers just this early check, which spares decoding the text while frames are
        // running. DecodeFileInMemory takes the lock again and repeats the check, as the state may
        // change in between.
        SyncLock lock(m_settingsMutex);
        if (IsFrameDecodingRunning()) return -10049;
    }
    if (!text) return -10002;
    CBase64 codec;
    codec.DecodeString(text);
    size_t count = 0;
    const uint8_t* bytes = codec.GetDecoded(count);
    // The length is passed on as an int, so a larger count would not survive the cast below.
    if (count > static_cast<size_t>(INT_MAX)) return -10001;
    // Empty output still names a buffer, so an empty decode reads as "no data" in the
    // image reader rather than as a null pointer.
    static const unsigned char kEmpty[1] = {0};
    return DecodeFileInMemory(bytes ? bytes : kEmpty, static_cast<int>(count), templateName);
}

int BarcodeReaderImpl::DecodeIntermediateResults(const tagIntermediateResultArray* results, const char* templateName) {
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return -10049;
    // Only the text results go at this point. The intermediate ones stay until the core has
    // finished, because the input may refer to them.
    ClearTextResults();
    if (!results || results->resultsCount <= 0 || !results->results) return -10002;
    for (int i = 0; i < results->resultsCount; ++i)
        if (!results->results[i]) return -10002;
    VLRef<CImageParameters> params = FindTemplate(templateName);
    if (!params) return -10036;
    // Owns the records, pointer arrays and holders that the core reads, so it has to live until
    // the decode returns.
    CheckedIntermediateResults checked;
    if (!checked.Build(*results, m_readerId)) return -10038;
    const int number = BeginDecode(params);
    const int result =
        GuardedDecode([&] { return m_core->DecodeIntermediateResults(checked.Get(), m_packets, number); });
    // The caller's array may have been built from the previous decode's records.
    ClearIntermediateResults();
    // Must follow the clearing above: it puts this decode's new records into
    // m_intermediateResults, which a later clear would free.
    return FinishDecode(result);
}

int BarcodeReaderImpl::DecodeUnsupportedInput() {
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return -10049;
    return -10000;
}

// Builds a 3 x 3 matrix, row by row, and writes it to each packet that has a localization result.
// Orientation 0 falls to the default case and writes the identity.
void BarcodeReaderImpl::ApplyOrientation(int width, int height, int orientation) {
    const double w = width, h = height;
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    switch (orientation) {
        case 90: {
            // Applied to a column (x, y, 1) this gives x' = h - y and y' = x. With a 640 x 480
            // buffer, (0, 0) maps to (480, 0) and (640, 480) to (0, 640).
            const double r[9] = {0, -1, h, 1, 0, 0, 0, 0, 1};
            std::memcpy(m, r, sizeof(m));
            break;
        }
        case 180: {
            // Gives x' = w - x and y' = h - y: in a 640 x 480 buffer (10, 20) maps to (630, 460).
            const double r[9] = {-1, 0, w, 0, -1, h, 0, 0, 1};
            std::memcpy(m, r, sizeof(m));
            break;
        }
        case 270: {
            // Gives x' = y and y' = w - x: in a 640 x 480 buffer (0, 0) maps to (0, 640).
            const double r[9] = {0, 1, 0, -1, 0, w, 0, 0, 1};
            std::memcpy(m, r, sizeof(m));
            break;
        }
        default: break;
    }
    for (tagTextResult* p : m_packets)
        if (p && p->localizationResult) std::memcpy(p->localizationResult->transformationMatrix, m, sizeof(m));
}

int BarcodeReaderImpl::GetAllTextResults(tagTextResultArray** results) {
    if (!results) return -10002;
    SyncLock lock(m_settingsMutex);
    if (IsFrameDecodingRunning()) return -10049;
    // The template of the last decode; null when none has run, which the order modes below allow
    // for.
    CImageParameters* params = m_core->GetTemplate();
    *results = nullptr;
    try {
        tagTextResultArray* array = new tagTextResultArray();
        *results = array;
        // Compacts the list in place; kept never passes i, so no unread packet is overwritten. If
        // the second of four is rejected, slots 0, 2 and 3 move to 0, 1 and 2 and the list shrinks
        // to three. Rejected packets are freed for good, so a later call does not see them.
        size_t kept = 0;
        for (size_t i = 0; i < m_packets.size(); ++i) {
            if (IsResultAccepted(m_packets[i], params))
                m_packets[kept++] = m_packets[i];
            else
                FreeTextResult(&m_packets[i]);
        }
        m_packets.resize(kept);
        // With nothing accepted the call still succeeds, and the caller gets an array with a count
        // of 0.
        if (kept == 0) return 0;
        const std::vector<int32_t> modes = params ? params->GetTextResultOrderModes() : std::vector<int32_t>();
        std::sort(m_packets.begin(), m_packets.end(),
                  [&modes](const tagTextResult* a, const tagTextResult* b) { return CompareTextResults(modes, a, b); });
        // The parentheses zero the slots, so if a copy throws halfway the cleanup meets null
        // pointers and not garbage in the unfilled ones.
        array->results = new tagTextResult*[kept]();
        array->resultsCount = static_cast<int32_t>(kept);
        for (size_t i = 0; i < kept; ++i) array->results[i] = CopyTextResult(m_packets[i]);
    } catch (const std::bad_alloc&) {
        // Nothing of a half-built copy reaches the caller.
        FreeTextResultArray(results);
        *results = nullptr;
        return -10001;
    }
    return 0;
}

// ---------------------------------------------------------------- templates

void BarcodeReaderImpl::RebuildFromSet() {
    // Both callers hold the settings mutex and come here only after a load returned 0, so a failed
    // load does not rebuild the templates.
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    RebuildTemplatesFromSet(t);
}

int BarcodeReaderImpl::InitRuntimeSettingsWithFile(const char* path, int conflictMode, char* errorBuffer, int length) {
    SyncLock lock(m_settingsMutex);
    if (!path) {
        FormatErrorText(LookupErrorMessage(-10002), "", errorBuffer, length);
        return -10002;
    }
    std::string errorText;
    const int code = m_templateSet.InitFromFile(path, conflictMode, errorText);
    FormatErrorText(errorText, "", errorBuffer, length);
    if (code == 0) RebuildFromSet();
    return code;
}

int BarcodeReaderImpl::InitRuntimeSettingsWithString(const char* text, int conflictMode, char* errorBuffer,
                                                     int length) {
    SyncLock lock(m_settingsMutex);
    // Null or empty text counts as success: no template changes and the error buffer is not
    // written. The file variant answers a null path with -10002 instead.
    if (!text || !*text) return 0;
    std::string errorText;
    const int code = m_templateSet.InitFromString(text, conflictMode, errorText);
    FormatErrorText(errorText, "", errorBuffer, length);
    if (code == 0) RebuildFromSet();
    return code;
}

int BarcodeReaderImpl::GetParameterTemplateCount() {
    SyncLock lock(m_settingsMutex);
    return static_cast<int>(m_namedTemplates.size());
}

int BarcodeReaderImpl::GetParameterTemplateName(int index, char* buffer, int length) {
    SyncLock lock(m_settingsMutex);
    // The index starts at 0; with no named templates every index is refused.
    if (index < 0 || index >= static_cast<int>(m_namedTemplates.size())) return -10008;
    FormatErrorText(m_namedTemplates[static_cast<size_t>(index)]->GetName(), "", buffer, length);
    return 0;
}

// ---------------------------------------------------------------- stop controls

int BarcodeReaderImpl::GetLastPageCount() {
    SyncLock lock(m_settingsMutex);
    return m_core->GetPageCount();
}

// The three stop controls exist to reach a decode that is running on another thread, so
// they do not wait for the settings mutex; they write only atomic status values.
int BarcodeReaderImpl::SetTerminateThreshold(int value) {
    // The value is scaled by the timeout over 1000: 50 with a timeout of 10000 passes 500 to the
    // core. The product is formed as a double, so it cannot overflow an int. Before the first
    // decode the call does nothing and still returns 0.
    const int32_t timeout = m_coreTimeout.load();
    if (timeout != INT_MIN)
        m_core->SetTerminateThreshold(static_cast<int>(static_cast<double>(value) * timeout / 1000.0));
    return 0;
}

int BarcodeReaderImpl::SetTerminateSignal(int value) {
    m_core->m_stopControlled.store(true);
    m_core->SetFrameQueueLength(value);
    return 0;
}

// Passes the value on unscaled, so unlike SetTerminateThreshold it takes effect without an earlier
// decode.
int BarcodeReaderImpl::SetExternalTimeValue(int value) {
    m_core->SetExternalTimeValue(value);
    return 0;
}

}  // namespace qtx
}  // namespace velorin

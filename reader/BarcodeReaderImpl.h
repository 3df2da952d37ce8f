// Everything one reader holds: templates, the reader core, the results of the last decode
// and the settings mutex that serialises the reader's calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Korvath.h"
#include "core/Platform.h"
#include "core/VLObject.h"
#include "params/ImageParameters.h"
#include "params/TemplateSet.h"
#include "reader/FrameDecoding.h"

namespace velorin {
namespace qtx {

class BarcodeReaderCore;

class BarcodeReaderImpl {
public:
    BarcodeReaderImpl();
    ~BarcodeReaderImpl();
    BarcodeReaderImpl(const BarcodeReaderImpl&) = delete;
    BarcodeReaderImpl& operator=(const BarcodeReaderImpl&) = delete;

    int DecodeFile(const char* fileName, const char* templateName);
    int DecodeFileInMemory(const unsigned char* bytes, int count, const char* templateName);
    int DecodeBuffer(const unsigned char* buffer, int width, int height, int stride, int format,
                     int orientation, const char* templateName);
    int DecodeBase64String(const char* text, const char* templateName);
    int DecodeIntermediateResults(const tagIntermediateResultArray* results, const char* templateName);
    int DecodeUnsupportedInput();

    int GetAllTextResults(tagTextResultArray** results);
    int GetIntermediateResults(tagIntermediateResultArray** results);
    // Identifies this reader to the registry of reference records it hands out.
    int64_t GetReaderId() const { return m_readerId; }

    int InitRuntimeSettingsWithFile(const char* path, int conflictMode, char* errorBuffer, int length);
    int InitRuntimeSettingsWithString(const char* text, int conflictMode, char* errorBuffer, int length);
    int GetParameterTemplateCount();
    int GetParameterTemplateName(int index, char* buffer, int length);
    int AppendTplFileToRuntimeSettings(const char* path, int conflictMode, char* errorBuffer, int length);
    int AppendTplStringToRuntimeSettings(const char* text, int conflictMode, char* errorBuffer, int length);
    int OutputSettingsToString(char* buffer, int length, const char* settingsName);
    int OutputSettingsToNewString(char** text, const char* settingsName);
    int OutputSettingsToFile(const char* path, const char* settingsName);

    int GetRuntimeSettings(tagPublicRuntimeSettings* settings);
    int UpdateRuntimeSettings(const tagPublicRuntimeSettings* settings, char* errorBuffer, int length);
    int ResetRuntimeSettings();
    int SetModeArgument(const char* modesKey, int index, const char* argumentName, const char* value,
                        char* errorBuffer, int length);
    int GetModeArgument(const char* modesKey, int index, const char* argumentName, char* valueBuffer,
                        int valueLength, char* errorBuffer, int length);

    // ---- frame decoding ----
    static int InitFrameDecodingParameters(tagFrameDecodingParameters* parameters);
    int StartFrameDecoding(int maxQueueLength, int maxResultQueueLength, int width, int height, int stride,
                           int format, const char* templateName);
    int StartFrameDecodingEx(const tagFrameDecodingParameters& parameters, const char* templateName);
    int AppendFrame(const unsigned char* frame);
    int GetLengthOfFrameQueue();
    int StopFrameDecoding();
    int SetErrorCallback(ErrorCallback callback, void* userData);
    int SetTextResultCallback(TextResultCallback callback, void* userData);
    int SetUniqueBarcodeCallback(TextResultCallback callback, void* userData);
    int SetIntermediateResultCallback(IntermediateResultCallback callback, void* userData);

    int GetLastPageCount();
    int SetTerminateThreshold(int value);
    int SetTerminateSignal(int value);
    int SetExternalTimeValue(int value);

    // The template a decode uses: the current one for an empty name, else the named
    // template of exactly that name; empty when none bears it.
    VLRef<CImageParameters> FindTemplate(const char* name) const;
    // Writes the orientation's matrix into every result packet.
    void ApplyOrientation(int width, int height, int orientation);

    // Packets of the last decode (the reader owns them).
    std::vector<tagTextResult*>& GetResultPackets() { return m_packets; }

private:
    bool IsFrameDecodingRunning() const { return m_frameDecodingRunning.load(); }
    // Both starts after their own checks, under the settings lock: template, state, threads.
    void LaunchFrameDecoding(const VLRef<CImageParameters>& runTemplate);
    void ThreadDecode();
    void ThreadResultProcess();
    // Copies of the frame's packets not seen within the forget time; remembers every key.
    void SelectUniqueBarcodes(std::vector<tagTextResult*>& unique);
    template <class Callback>
    int SetCallback(Callback& slot, void*& userSlot, Callback callback, void* userData);
    void ClearTextResults();
    void ClearIntermediateResults();
    void RebuildFromSet();
    // Common tail of the decode calls: hands the template to the core and numbers the decode.
    int BeginDecode(const VLRef<CImageParameters>& params);
    int FinishDecode(int result);
    // The frame of the two file decodes; decode(number) runs the core on the input.
    template <class Decode>
    int DecodeFileInput(const void* input, const char* templateName, Decode decode);

    const int64_t m_readerId;
    std::unique_ptr<BarcodeReaderCore> m_core;
    std::vector<tagIntermediateResult*> m_intermediateResults;
    std::vector<tagTextResult*> m_packets;
    VLRef<CImageParameters> m_currentTemplate;
    std::vector<VLRef<CImageParameters>> m_namedTemplates;
    CParameterTemplateSet m_templateSet;
    std::atomic<int32_t> m_decodeCounter;
    SyncObject m_settingsMutex;
    // Set while the frame-decoding threads exist; the ordinary decode calls refuse then.
    std::atomic<bool> m_frameDecodingRunning;
    std::unique_ptr<FrameDecodingState> m_frames;
    int32_t m_orientation;
    // Timeout of the template handed to the core, for the terminate threshold (INT_MIN: none).
    std::atomic<int32_t> m_coreTimeout;
};

}  // namespace qtx
}  // namespace velorin

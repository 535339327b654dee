/*
 * Writes an XML log of program builds and kernels. Opening creates the file with its header and
 * publishes gc.psAnalysisFile; later writers find it there, take its mutex, check bEnded and
 * append. A kernel record is written in one call, while a ProgramAnalysisRecord spans a whole
 * build: its constructor writes the input, OCL_WriteProgramAnalysis the results and its destructor
 * the end tag. Closing appends the root's end tag and sets bEnded, which turns later writers away.
 */
#include "opencl/programs/analysis_file.h"

#include "opencl/core/build_identity.h"
#include "opencl/core/global_context.h"
#include "opencl/programs/hashes.h"
#include "opencl/programs/kernel.h"

#include <algorithm>
#include <cerrno>

namespace {

// A multiple of three, so that padding can occur only at the very end of the data: a full line of
// 192 bytes gives 256 digits.
constexpr size_t kBytesPerLine = 192;
constexpr uint64_t kMicrosecondsPerMillisecond = 1000;

// Writes what XML does not allow even as a reference as a blank.
void WriteCharacter(FILE* psFile, char c)
{
    std::fputc(c < ' ' && c != '\t' && c != '\n' && c != '\r' ? ' ' : c, psFile);
}

// Writes its own leading blank, so it can directly follow the element's name. A single quote needs
// no entity, because the value stands in double quotes.
void WriteAttribute(FILE* psFile, const char* pszName, std::string_view value)
{
    std::fprintf(psFile, " %s=\"", pszName);
    for (const char c : value) {
        const char* pszEntity = c == '&'   ? "&amp;"
                                : c == '<' ? "&lt;"
                                : c == '>' ? "&gt;"
                                : c == '"' ? "&quot;"
                                           : nullptr;
        if (pszEntity)
            std::fputs(pszEntity, psFile);
        else
            WriteCharacter(psFile, c);
    }
    std::fputc('"', psFile);
}

// The text of a CDATA section, which is ended and begun again wherever the text itself would end it.
void WriteSectionText(FILE* psFile, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // The two brackets are already written when the '>' is reached, so the split falls between
        // them and it. The text a]]>b becomes a]]]]><![CDATA[>b, which a parser joins back to the
        // same text.
        if (text[i] == '>' && text.substr(0, i).ends_with("]]"))
            std::fputs("]]><![CDATA[", psFile);
        WriteCharacter(psFile, text[i]);
    }
}

void WriteBase64Line(FILE* psFile, ByteSpan bytes)
{
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t uAt = 0; uAt < bytes.size(); uAt += 3) {
        const size_t uCount = std::min<size_t>(3, bytes.size() - uAt);
        uint32_t uGroup = 0;
        // The first byte goes to the top of the 24 bits, and missing bytes stay zero.
        for (size_t i = 0; i < uCount; ++i)
            uGroup |= bytes[uAt + i] << 8 * (2 - i);
        // A group of n bytes gives n + 1 digits and is filled up with '='. The single byte 0x4D
        // makes the group 0x4D0000, whose digits are 19 and 16, and is written as TQ==.
        for (size_t i = 0; i < 4; ++i)
            std::fputc(i <= uCount ? kDigits[(uGroup >> 6 * (3 - i)) % 64] : '=', psFile);
    }
    std::fputc('\n', psFile);
}

void WriteBase64(FILE* psFile, ByteSpan bytes)
{
    for (size_t uAt = 0; uAt <= bytes.size(); uAt += kBytesPerLine)
        WriteBase64Line(psFile, bytes.subspan(uAt, std::min(kBytesPerLine, bytes.size() - uAt)));
}

FILE* OpenForAppending(const OCL_AnalysisFile& sFile)
{
    // Append mode keeps the header and the earlier records; the "e" asks for close-on-exec, so a
    // program started meanwhile does not inherit the file.
    FILE* psFile = std::fopen(sFile.path.c_str(), "ae");
    if (!psFile)
        NJ_ERROR("Unable to open analysis file for %s (%u)", sFile.path.c_str(), static_cast<unsigned>(errno));
    return psFile;
}

// The caller holds the mutex and closes the file.
void WriteKernelRecord(FILE* psFile, const OCL_Kernel& sKernel)
{
    // Code addresses are kept relative to this heap, so the base is added for printing. A base of
    // 0x10000000 and an offset of 0x40 print as 0x0010000040.
    const DeviceAddress uCodeBase = sKernel.psProgram->psDevice->sHeaps.uUSCBase;
    const CorvexHwProgram& sHw = sKernel.psCompiled->sHw;
    std::fputs("<kernel", psFile);
    WriteAttribute(psFile, "name", sKernel.name);
    std::fprintf(psFile, " program_id=\"%d\" kernel_id=\"%d\" main_address=\"0x%010lX\"", sKernel.sBuild.uId,
                 sKernel.sTraced.uId, uCodeBase + sKernel.sMainCode.uAddress);
    if (sHw.pSecondaryCode)
        std::fprintf(psFile, " shared_update_address=\"0x%010lX\"", uCodeBase + sKernel.sSharedUpdateCode.uAddress);
    std::fputs(">\n", psFile);

    std::fprintf(
        psFile, "<disassembly instrNum=\"%u\" codeSize=\"%u\" tempNum=\"%u\" inputNum=\"%u\" totalCycleCount=\"%u\">\n",
        sHw.uInstructionCount, sHw.uCodeSize, sHw.uTempCount, sHw.uAttributeCount, sHw.sCompute.uCycleCount);
    std::fputs("<![CDATA[\n]]>\n</disassembly>\n<corvex>\n<![CDATA[\n", psFile);
    if (const char* pszText = sKernel.psCompiled->pszIntermediateText)
        WriteSectionText(psFile, pszText);
    std::fputs("]]>\n</corvex>\n</kernel>\n", psFile);
}

} // namespace

void OCL_OpenShaderAnalysisFile(OCL_GlobalContext& gc)
{
    auto psAnalysis = gc.sSettings.bDumpShaderAnalysis ? TryNew<OCL_AnalysisFile>() : nullptr;
    if (!psAnalysis)
        return;
    // Unlike the later openings this one truncates, so records of an earlier run are dropped.
    FILE* psFile = std::fopen(psAnalysis->path.c_str(), "we");
    if (!psFile) {
        NJ_ERROR("Unable to open analysis file for %s", psAnalysis->path.c_str());
        return;
    }
    std::fputs("<?xml version=\"1.0\"?>\n", psFile);
    std::fprintf(psFile, "<SHADERANALYSIS api=\"opencl\" core=\"%s\" driver=\"%s\" pid=\"%d\">\n",
                 kCoreIdentifier.data(), kDriverVersion.data(), ZOLSRVGetCurrentProcessID());
    std::fprintf(psFile, "<applicationInfo>\n<apiVersion>%s</apiVersion>\n</applicationInfo>\n", kOpenCLVersion.data());
    std::fclose(psFile);
    // Published only once the header is written. After a failed opening the pointer is not set
    // here, and the writers return early when it is null.
    gc.psAnalysisFile = std::move(psAnalysis);
}

// The record stays, because a background build or recompile may still reach for it.
void OCL_CloseShaderAnalysisFile(OCL_GlobalContext& gc)
{
    if (!gc.psAnalysisFile)
        return;
    // Waits for a build record that is still open, so the root's end tag cannot land inside its
    // element.
    const ScopedLock lock(gc.psAnalysisFile->sMutex);
    if (FILE* psFile = OpenForAppending(*gc.psAnalysisFile)) {
        std::fputs("</SHADERANALYSIS>\n", psFile);
        std::fclose(psFile);
    }
    // Set even if the file could not be opened.
    gc.psAnalysisFile->bEnded = true;
}

void OCL_WriteKernelAnalysis(const OCL_Kernel& sKernel)
{
    const OCL_AnalysisFile* psAnalysis = OCL_Global().psAnalysisFile.get();
    if (!psAnalysis)
        return;
    const ScopedLock lock(psAnalysis->sMutex);
    // bEnded is read under the lock, as the file may be closed while this call waits.
    if (FILE* psFile = psAnalysis->bEnded ? nullptr : OpenForAppending(*psAnalysis)) {
        WriteKernelRecord(psFile, sKernel);
        std::fclose(psFile);
    }
}

ProgramAnalysisRecord::ProgramAnalysisRecord(const OCL_Program& sProgram, const std::string& options)
{
    const OCL_AnalysisFile* psAnalysis = OCL_Global().psAnalysisFile.get();
    if (!psAnalysis) {
        if (OCL_GetSettings().bDumpShaderAnalysis)
            NJ_ERROR("Unable to dump shader analysis information");
        return;
    }
    // Kept in a member so that no other record can get between the parts of this one.
    m_lock = ScopedLock(psAnalysis->sMutex);
    if (psAnalysis->bEnded)
        return;
    m_psFile = std::fopen(psAnalysis->path.c_str(), "ae");
    if (!m_psFile) {
        NJ_ERROR("Unable to open analysis file for %s", psAnalysis->path.c_str());
        return;
    }

    std::fputs("<program", m_psFile);
    WriteAttribute(m_psFile, "options", options);
    std::fputs(">\n<![CDATA[\n", m_psFile);
    // IL is binary and could not stand in XML as it is, so it goes out as Base64.
    if (sProgram.eOrigin == ProgramOrigin::IL)
        WriteBase64(m_psFile, sProgram.il);
    else
        WriteSectionText(m_psFile, sProgram.source);
    std::fputs("]]>\n", m_psFile);
    // Taken after the input is written, so that writing it does not count as compile time.
    m_uStartTime = ZOLSRVClockus64();
}

// The end tag is written even if no results were. m_lock is released after this body, when the
// members are destroyed, so the file is closed by then.
ProgramAnalysisRecord::~ProgramAnalysisRecord()
{
    if (m_psFile) {
        std::fputs("</program>\n", m_psFile);
        std::fclose(m_psFile);
    }
}

void ProgramAnalysisRecord::OCL_WriteProgramAnalysis(const OCL_CompiledProgram* psCompiled, uint32_t uProgramId)
{
    if (!m_psFile)
        return;
    // Without a compiled program no shader is listed, but the time and the id still follow.
    for (uint32_t i = 0; psCompiled && i < psCompiled->uKernelCount; ++i) {
        const char* pszName = psCompiled->psKernels[i].pszInternalName;
        std::fputs("<shader type=\"Compute\"", m_psFile);
        WriteAttribute(m_psFile, "name", pszName ? pszName : "");
        // Kernels are numbered on from their program: program 10 with two kernels gives 11 and 12.
        std::fprintf(m_psFile, " id=\"%d\" variant=\"0\" hash=\"0\">\n</shader>\n", uProgramId + 1 + i);
    }
    std::fprintf(m_psFile, "<compileTime unit=\"ms\">%lu</compileTime>\n<id>%d</id>\n",
                 (ZOLSRVClockus64() - m_uStartTime) / kMicrosecondsPerMillisecond, uProgramId);
}

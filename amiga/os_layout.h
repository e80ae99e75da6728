#pragma once
// Byte offsets of the OS structures the emulation reads and writes in emulated memory (big-endian,
// as the game's own code sees them), with the node types, flags and command codes that go in them.
// Prefixes follow the structures: kLn Node, kLh List, kMp MsgPort, kMn Message, kIo IORequest and
// IOStdReq, kTv timerequest, kIoa IOAudio, kIs Interrupt, kLib Library, kEb ExecBase, kTc Task,
// kPr Process, kCli CommandLineInterface, kGb GfxBase, kView View, kVp ViewPort, kRi RasInfo,
// kBm BitMap, kCm ColorMap, kCpr cprlist, kRp RastPort, kIe InputEvent, kFib FileInfoBlock,
// kId InfoData.
#include <cstdint>

namespace amiga::os {

// ---- exec: nodes and lists ----
constexpr uint32_t kLnSucc = 0;
constexpr uint32_t kLnPred = 4;
constexpr uint32_t kLnType = 8;
constexpr uint32_t kLnPri = 9;
constexpr uint32_t kLnName = 10;

constexpr uint32_t kLhHead = 0;
constexpr uint32_t kLhTail = 4;
constexpr uint32_t kLhTailPred = 8;

// Node types (ln_Type).
constexpr uint8_t kNtTask = 1;
constexpr uint8_t kNtDevice = 3;
constexpr uint8_t kNtMsgPort = 4;
constexpr uint8_t kNtMessage = 5;
constexpr uint8_t kNtReplyMsg = 7;
constexpr uint8_t kNtLibrary = 9;
constexpr uint8_t kNtProcess = 13;

// ---- exec: ports and messages ----
constexpr uint32_t kMpFlags = 14;
constexpr uint32_t kMpSigBit = 15;
constexpr uint32_t kMpSigTask = 16;
constexpr uint32_t kMpMsgList = 20;
constexpr uint32_t kMpSize = 34;
// mp_Flags: what an arriving message does (only PA_SIGNAL signals the task).
constexpr uint8_t kPaMask = 3;
constexpr uint8_t kPaSignal = 0;

constexpr uint32_t kMnReplyPort = 14;

// ---- exec: I/O requests ----
constexpr uint32_t kIoDevice = 20;
constexpr uint32_t kIoUnit = 24;
constexpr uint32_t kIoCommand = 28;
constexpr uint32_t kIoFlags = 30;
constexpr uint32_t kIoError = 31;
// IOStdReq
constexpr uint32_t kIoActual = 32;
constexpr uint32_t kIoLength = 36;
constexpr uint32_t kIoData = 40;
// timerequest: the time value after the IORequest
constexpr uint32_t kTvSecs = 32;
constexpr uint32_t kTvMicro = 36;
// IOAudio
constexpr uint32_t kIoaAllocKey = 32;
constexpr uint32_t kIoaData = 34;
constexpr uint32_t kIoaLength = 38;

// io_Flags: the caller asked for a quick (synchronous) answer.
constexpr uint8_t kIofQuick = 1;
// io_Error values.
constexpr int8_t kIoErrOpenFail = -1;
constexpr int8_t kIoErrAborted = -2;
constexpr int8_t kIoErrNoCmd = -3;
constexpr int8_t kIoErrUnitBusy = -6;

// Device commands the emulated devices answer (each device numbers its own from 9).
constexpr uint16_t kIndAddHandler = 9;
constexpr uint16_t kIndRemHandler = 10;
constexpr uint16_t kKbdReadEvent = 9;
constexpr uint16_t kKbdReadMatrix = 10;
constexpr uint16_t kTrAddRequest = 9;
constexpr uint16_t kTrGetSysTime = 10;
constexpr uint16_t kGpdReadEvent = 9;
constexpr uint16_t kGpdAskCType = 10;
constexpr uint16_t kGpdSetCType = 11;

// ---- exec: interrupts ----
constexpr uint32_t kIsData = 14;
constexpr uint32_t kIsCode = 18;

// ---- exec: memory ----
// AllocMem requirements.
constexpr uint32_t kMemfPublic = 0x1;
constexpr uint32_t kMemfChip = 0x2;
constexpr uint32_t kMemfClear = 0x10000;
// AvailMem: the largest free block instead of the sum.
constexpr uint32_t kMemfLargest = 0x20000;
// TypeOfMem's answer for every address: public chip memory.
constexpr uint32_t kMemfPublicChip = 0x3;

// ---- libraries ----
constexpr uint32_t kLibNegSize = 16;
constexpr uint32_t kLibPosSize = 18;
constexpr uint32_t kLibVersion = 20;
constexpr uint32_t kLibRevision = 22;
constexpr uint32_t kLibIdString = 24;

constexpr uint32_t kEbThisTask = 276;
constexpr uint32_t kEbAttnFlags = 296;
constexpr uint32_t kEbVBlankFrequency = 530;
constexpr uint32_t kEbPowerSupplyFrequency = 531;

// ---- tasks and processes ----
constexpr uint32_t kTcState = 15;
constexpr uint32_t kTcSigAlloc = 18;
constexpr uint32_t kTcSpLower = 58;
constexpr uint32_t kTcSpUpper = 62;
constexpr uint8_t kTsRun = 2;

constexpr uint32_t kPrMsgPort = 92;
constexpr uint32_t kPrSegList = 128;
constexpr uint32_t kPrStackSize = 132;
constexpr uint32_t kPrCurrentDir = 152;
constexpr uint32_t kPrCli = 172;

constexpr uint32_t kCliCommandName = 16;
constexpr uint32_t kCliModule = 60;

// ---- graphics ----
constexpr uint32_t kGbActiView = 34;
constexpr uint32_t kGbCia = 42;
constexpr uint32_t kGbBlitter = 46;
constexpr uint32_t kGbLofList = 50;
constexpr uint32_t kGbDisplayFlags = 206;
constexpr uint32_t kGbMaxDisplayRow = 212;
constexpr uint32_t kGbMaxDisplayColumn = 214;
constexpr uint32_t kGbNormalDisplayRows = 216;
constexpr uint32_t kGbNormalDisplayColumns = 218;
constexpr uint32_t kGbMicrosPerLine = 232;

constexpr uint32_t kViewViewPort = 0;
constexpr uint32_t kViewLofCprList = 4;
constexpr uint32_t kViewDyOffset = 12;
constexpr uint32_t kViewDxOffset = 14;
constexpr uint32_t kViewSize = 18;

constexpr uint32_t kVpNext = 0;
constexpr uint32_t kVpColorMap = 4;
constexpr uint32_t kVpDspIns = 8;
constexpr uint32_t kVpDWidth = 24;
constexpr uint32_t kVpDHeight = 26;
constexpr uint32_t kVpDxOffset = 28;
constexpr uint32_t kVpDyOffset = 30;
constexpr uint32_t kVpModes = 32;
constexpr uint32_t kVpRasInfo = 36;
constexpr uint32_t kVpSize = 40;
// vp_Modes: the ViewPort is not shown.
constexpr uint16_t kVpHide = 0x2000;

constexpr uint32_t kRiNext = 0;
constexpr uint32_t kRiBitMap = 4;
constexpr uint32_t kRiRxOffset = 8;
constexpr uint32_t kRiRyOffset = 10;

constexpr uint32_t kBmBytesPerRow = 0;
constexpr uint32_t kBmRows = 2;
constexpr uint32_t kBmFlags = 4;
constexpr uint32_t kBmDepth = 5;
constexpr uint32_t kBmPad = 6;
constexpr uint32_t kBmPlanes = 8;

constexpr uint32_t kCmCount = 2;
constexpr uint32_t kCmColorTable = 4;

constexpr uint32_t kCprNext = 0;
constexpr uint32_t kCprStart = 4;
constexpr uint32_t kCprMaxCount = 8;

constexpr uint32_t kRpMask = 24;
constexpr uint32_t kRpFgPen = 25;
constexpr uint32_t kRpAOlPen = 27;
constexpr uint32_t kRpDrawMode = 28;
constexpr uint32_t kRpLinePtrn = 34;
constexpr uint32_t kRpSize = 100;
constexpr uint8_t kJam2 = 1;

// ---- input events ----
constexpr uint32_t kIeNextEvent = 0;
constexpr uint32_t kIeClass = 4;
constexpr uint32_t kIeSubClass = 5;
constexpr uint32_t kIeCode = 6;
constexpr uint32_t kIeQualifier = 8;
constexpr uint32_t kIeX = 10;
constexpr uint32_t kIeY = 12;
constexpr uint32_t kIeTvSecs = 14;
constexpr uint32_t kIeTvMicro = 18;
constexpr uint32_t kIeSize = 22;
constexpr uint8_t kIeClassRawKey = 1;
constexpr uint8_t kIeClassRawMouse = 2;
// ie_Code: the left mouse button, and the bit that marks a release.
constexpr uint16_t kIeCodeLButton = 0x68;
constexpr uint16_t kIeCodeUpPrefix = 0x80;

// ---- dos ----
constexpr int kModeReadWrite = 1004;
constexpr int kModeOldFile = 1005;
constexpr int kModeNewFile = 1006;
constexpr int32_t kErrorNoFreeStore = 103;
constexpr int32_t kErrorObjectInUse = 202;
constexpr int32_t kErrorObjectExists = 203;
constexpr int32_t kErrorObjectNotFound = 205;
constexpr int32_t kErrorObjectWrongType = 212;
constexpr int32_t kErrorDiskWriteProtected = 214;
constexpr int32_t kErrorDirectoryNotEmpty = 216;
constexpr int32_t kErrorSeekError = 219;
constexpr int32_t kErrorDiskFull = 221;
constexpr int32_t kErrorDeleteProtected = 222;
constexpr int32_t kErrorWriteProtected = 223;
constexpr int32_t kErrorReadProtected = 224;
constexpr int32_t kErrorNoMoreEntries = 232;

constexpr uint32_t kFibDirEntryType = 4;
constexpr uint32_t kFibFileName = 8;
constexpr uint32_t kFibEntryType = 120;
constexpr uint32_t kFibSize = 124;
constexpr uint32_t kFibNumBlocks = 128;
constexpr uint32_t kFibBytes = 260;
// fib_DirEntryType of a directory and of a file.
constexpr uint32_t kStDir = 2;
constexpr uint32_t kStFile = uint32_t(-3);

constexpr uint32_t kIdDiskState = 8;
constexpr uint32_t kIdNumBlocks = 12;
constexpr uint32_t kIdNumBlocksUsed = 16;
constexpr uint32_t kIdBytesPerBlock = 20;
constexpr uint32_t kIdDiskType = 24;
constexpr uint32_t kIdVolumeNode = 28;
constexpr uint32_t kIdBytes = 36;
constexpr uint32_t kIdValidated = 82;
constexpr uint32_t kIdDosDisk = 0x444F5300;

}  // namespace amiga::os

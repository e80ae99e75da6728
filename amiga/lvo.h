#pragma once
// Library vector offsets of the OS functions the game calls, by library. A call jumps to
// base - offset; the emulation sees the offset in the trap word of that jump-table slot
// (function number = offset / 6). Only the functions the emulation answers are named.
namespace amiga::lvo {

namespace exec {
constexpr int kSupervisor = 30;
constexpr int kDisable = 120;
constexpr int kEnable = 126;
constexpr int kForbid = 132;
constexpr int kPermit = 138;
constexpr int kSetSR = 144;
constexpr int kSuperState = 150;
constexpr int kUserState = 156;
constexpr int kSetIntVector = 162;
constexpr int kAddIntServer = 168;
constexpr int kRemIntServer = 174;
constexpr int kCause = 180;
constexpr int kAllocMem = 198;
constexpr int kAllocAbs = 204;
constexpr int kFreeMem = 210;
constexpr int kAvailMem = 216;
constexpr int kInsert = 234;
constexpr int kAddHead = 240;
constexpr int kAddTail = 246;
constexpr int kRemove = 252;
constexpr int kRemHead = 258;
constexpr int kRemTail = 264;
constexpr int kEnqueue = 270;
constexpr int kFindName = 276;
constexpr int kFindTask = 294;
constexpr int kSetTaskPri = 300;
constexpr int kSetSignal = 306;
constexpr int kWait = 318;
constexpr int kSignal = 324;
constexpr int kAllocSignal = 330;
constexpr int kFreeSignal = 336;
constexpr int kAddPort = 354;
constexpr int kRemPort = 360;
constexpr int kPutMsg = 366;
constexpr int kGetMsg = 372;
constexpr int kReplyMsg = 378;
constexpr int kWaitPort = 384;
constexpr int kFindPort = 390;
constexpr int kOldOpenLibrary = 408;
constexpr int kCloseLibrary = 414;
constexpr int kOpenDevice = 444;
constexpr int kCloseDevice = 450;
constexpr int kDoIO = 456;
constexpr int kSendIO = 462;
constexpr int kCheckIO = 468;
constexpr int kWaitIO = 474;
constexpr int kAbortIO = 480;
constexpr int kOpenResource = 498;
constexpr int kGetCC = 528;
constexpr int kTypeOfMem = 534;
constexpr int kOpenLibrary = 552;
constexpr int kCopyMem = 624;
constexpr int kCopyMemQuick = 630;
}  // namespace exec

namespace dos {
constexpr int kOpen = 30;
constexpr int kClose = 36;
constexpr int kRead = 42;
constexpr int kWrite = 48;
constexpr int kInput = 54;
constexpr int kOutput = 60;
constexpr int kSeek = 66;
constexpr int kDeleteFile = 72;
constexpr int kRename = 78;
constexpr int kLock = 84;
constexpr int kUnLock = 90;
constexpr int kDupLock = 96;
constexpr int kExamine = 102;
constexpr int kExNext = 108;
constexpr int kInfo = 114;
constexpr int kCurrentDir = 126;
constexpr int kIoErr = 132;
constexpr int kDelay = 198;
}  // namespace dos

namespace graphics {
constexpr int kLoadRGB4 = 192;
constexpr int kInitRastPort = 198;
constexpr int kInitVPort = 204;
constexpr int kMrgCop = 210;
constexpr int kMakeVPort = 216;
constexpr int kLoadView = 222;
constexpr int kWaitBlit = 228;
constexpr int kWaitTOF = 270;
constexpr int kSetRGB4 = 288;
constexpr int kBltClear = 300;
constexpr int kInitView = 360;
constexpr int kVBeamPos = 384;
constexpr int kInitBitMap = 390;
constexpr int kWaitBOVP = 402;
constexpr int kGetSprite = 408;
constexpr int kFreeSprite = 414;
constexpr int kOwnBlitter = 456;
constexpr int kDisownBlitter = 462;
constexpr int kAllocRaster = 492;
constexpr int kFreeRaster = 498;
constexpr int kFreeVPortCopLists = 540;
constexpr int kFreeCprList = 564;
constexpr int kGetColorMap = 570;
constexpr int kFreeColorMap = 576;
}  // namespace graphics

namespace intuition {
constexpr int kCloseWorkBench = 78;
constexpr int kOpenWorkBench = 210;
constexpr int kSizeWindow = 288;
constexpr int kViewAddress = 294;
}  // namespace intuition

// The vectors every device has; the emulated devices answer only these two.
namespace device {
constexpr int kBeginIO = 30;
constexpr int kAbortIO = 36;
}  // namespace device

// The potgo resource (the one resource there is).
namespace potgo {
constexpr int kAllocPotBits = 6;
constexpr int kFreePotBits = 12;
constexpr int kWritePotgo = 18;
}  // namespace potgo

}  // namespace amiga::lvo

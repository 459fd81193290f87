// The reply codes the server sends, named by what they mean in each use: one number may bear
// several names (257 names a created directory and the current one).
#pragma once

namespace reply {

inline constexpr int kOpeningDataConnection = 150;
inline constexpr int kCommandOk = 200;
inline constexpr int kFeatureList = 211;
inline constexpr int kFileStatus = 213;
inline constexpr int kHelpText = 214;
inline constexpr int kSystemType = 215;
inline constexpr int kServiceReady = 220;
inline constexpr int kClosingControlConnection = 221;
inline constexpr int kTransferComplete = 226;
inline constexpr int kEnteringPassiveMode = 227;
inline constexpr int kEnteringExtendedPassiveMode = 229;
inline constexpr int kLoggedIn = 230;
inline constexpr int kSecurityExchangeDone = 234;
inline constexpr int kFileActionDone = 250;
inline constexpr int kPathCreated = 257;
inline constexpr int kPathName = 257;
inline constexpr int kNeedPassword = 331;
inline constexpr int kNeedDestination = 350;
inline constexpr int kNeedMoreInformation = 350;
inline constexpr int kServiceNotAvailable = 421;
inline constexpr int kCannotBuildDataConnection = 425;
inline constexpr int kTransferAborted = 426;
inline constexpr int kFileActionNotTaken = 450;
inline constexpr int kUnknownCommand = 500;
inline constexpr int kNoDataConnection = 500;
inline constexpr int kArgumentError = 501;
inline constexpr int kBadSequence = 503;
inline constexpr int kParameterNotImplemented = 504;
inline constexpr int kProtectionRequired = 521;
inline constexpr int kNetworkProtocolNotSupported = 522;
inline constexpr int kNotLoggedIn = 530;
inline constexpr int kRequestDenied = 534;
inline constexpr int kProtectionNotSupported = 536;
inline constexpr int kFileUnavailable = 550;
inline constexpr int kBadRestart = 554;
inline constexpr int kNotPermitted = 550;

}  // namespace reply

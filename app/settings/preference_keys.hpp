// Every preference key. Types, defaults and allowed values are documented with Preferences.
#pragma once

namespace vandrel::PreferenceKey {

inline constexpr const char* accounts = "accounts";  // data: JSON list of accounts
// data: an account list that could not be decoded, kept before it was overwritten
inline constexpr const char* accountsBackup = "accountsBackup";
inline constexpr const char* lastBucket = "lastBucket";              // string "UUID/bucket"
inline constexpr const char* lastPrefixes = "lastPrefixes";          // map "UUID/bucket" → prefix
inline constexpr const char* useSystemProxy = "useSystemProxy";      // bool, false
inline constexpr const char* partConcurrency = "partConcurrency";    // int, 4 (1…8)
inline constexpr const char* partSizeMiB = "partSizeMiB";            // int MiB, 8 (≥ 8)
inline constexpr const char* maxTransfers = "maxTransfers";          // int, 3 (1…6)
inline constexpr const char* limitUploadSpeed = "limitUploadSpeed";  // bool, false
inline constexpr const char* uploadSpeedLimit = "uploadSpeedLimit";  // int MB/s, 10 (1…1000)
inline constexpr const char* limitDownloadSpeed = "limitDownloadSpeed";  // bool, false
inline constexpr const char* downloadSpeedLimit = "downloadSpeedLimit";  // int MB/s, 10 (1…1000)
inline constexpr const char* removeFinishedTransfers = "removeFinishedTransfers";  // bool, false
inline constexpr const char* copyLinkAfterUpload = "copyLinkAfterUpload";          // bool, true
inline constexpr const char* linkFormat = "linkFormat";                    // LinkFormat, "url"
inline constexpr const char* notifyWhenDone = "notifyWhenDone";            // bool, true
inline constexpr const char* askDownloadLocation = "askDownloadLocation";  // bool, true
inline constexpr const char* revealDownloads = "revealDownloads";          // bool, false
inline constexpr const char* linkExpirySeconds = "linkExpirySeconds";      // double, 604800
inline constexpr const char* confirmDelete = "confirmDelete";              // bool, true
inline constexpr const char* appearance = "appearance";    // AppAppearance, "system"
inline constexpr const char* showPreview = "showPreview";  // bool, true (declared)
// bool, false: the browser's toolbar names its buttons even when the window is narrow
inline constexpr const char* showToolbarLabels = "showToolbarLabels";
// The main window's frame (QWidget::saveGeometry) and its splitters' widths (saveState)
inline constexpr const char* windowGeometry = "windowGeometry";    // data, absent
inline constexpr const char* sidebarSplitter = "sidebarSplitter";  // data, absent
inline constexpr const char* previewSplitter = "previewSplitter";  // data, absent
inline constexpr const char* settingsPane = "settingsPane";        // string, "general" (declared)
inline constexpr const char* appleLanguages = "AppleLanguages";    // string list, see AppLanguage
// Kept by the Updater (app/updates/updater.hpp), not registered:
inline constexpr const char* automaticUpdateChecks = "automaticUpdateChecks";  // bool, false
inline constexpr const char* lastUpdateCheck = "lastUpdateCheck";  // ISO 8601 UTC date, absent

}  // namespace vandrel::PreferenceKey

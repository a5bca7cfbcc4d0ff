#pragma once

#include <QLatin1String>

// Keys of the settings table (app_settings). Every value is text: flags are "true" or
// "false", numbers and instants decimal text, an empty text means none. The store
// applies no defaults; each reader applies its own.
namespace marrowvane::app_settings {

inline constexpr QLatin1String kSortMode("sort_mode");                    // "alphabetical" (none) or "folder"
inline constexpr QLatin1String kGlobalTrigger("global_trigger");          // none or empty means ";;"
inline constexpr QLatin1String kEditProtection("edit_protection");        // "true" when Security Protection is on
inline constexpr QLatin1String kCurrentLibraryId("current_library_id");   // decimal id of the Library on show
inline constexpr QLatin1String kLeftCopyAction("left_copy_action");       // anything but "close" means "copy"
inline constexpr QLatin1String kFloatingButtonEnabled("floating_button_enabled");
inline constexpr QLatin1String kUserName("user_name");
inline constexpr QLatin1String kEmail("email");
inline constexpr QLatin1String kOrganization("organization");
inline constexpr QLatin1String kDownloadUrl("download_url");
inline constexpr QLatin1String kCloseWarningDisabled("close_warning_disabled");

// Security Protection.
inline constexpr QLatin1String kSecurityQuestion("security_question");
inline constexpr QLatin1String kSecurityAnswerSalt("security_answer_salt");
inline constexpr QLatin1String kSecurityAnswerHash("security_answer_hash");
inline constexpr QLatin1String kSecurityAttemptsUsed("security_attempts_used");
inline constexpr QLatin1String kSecurityLockoutUntil("security_lockout_until");
// Protection values of earlier versions, moved on start-up.
inline constexpr QLatin1String kPasswordHash("password_hash");
inline constexpr QLatin1String kPasswordSalt("password_salt");

// The user's identity values.
inline constexpr QLatin1String kQuonUserNumber("quon_user_number");
inline constexpr QLatin1String kQuonPublishSecret("quon_publish_secret");

// "true" once that built-in Library was installed.
inline constexpr QLatin1String kBundledDocumentationSeeded("bundled_documentation_seeded_v1");
inline constexpr QLatin1String kBundledSampleLibrarySeeded("bundled_sample_library_seeded_v3");
inline constexpr QLatin1String kBundled500RecipesSeeded("bundled_500_recipes_seeded_v2");

// A Library and folder selection to restore at start-up; only a restored backup writes them.
inline constexpr QLatin1String kResumeFolderPending("resume_folder_pending");
inline constexpr QLatin1String kResumeLibraryId("resume_library_id");
inline constexpr QLatin1String kResumeFolder1("resume_folder1");
inline constexpr QLatin1String kResumeFolder2("resume_folder2");

// Prefixes: the key is the prefix followed by a File's review key or a website's id.
inline constexpr QLatin1String kReviewCountPrefix("review_count_v1_");
inline constexpr QLatin1String kQuonsitesSlugPrefix("quonsites_slug_");

}  // namespace marrowvane::app_settings

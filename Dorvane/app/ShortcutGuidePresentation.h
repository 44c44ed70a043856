#pragma once

// How the keyboard-shortcut guide is shown: once as onboarding, or later
// from the Help menu as reference.
enum class ShortcutGuidePresentation { onboarding, reference };

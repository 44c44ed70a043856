#pragma once

#include <QString>

#include <optional>

// How the keyboard-shortcut guide is shown: once as onboarding, or later
// from the Help menu as reference.
enum class ShortcutGuidePresentation { onboarding, reference };

// "onboarding" or "reference"; also the presentation's identity.
inline QString shortcutGuidePresentationRawValue(ShortcutGuidePresentation presentation)
{
    return presentation == ShortcutGuidePresentation::onboarding ? QStringLiteral("onboarding")
                                                                 : QStringLiteral("reference");
}

inline std::optional<ShortcutGuidePresentation> shortcutGuidePresentationFromRawValue(const QString &text)
{
    if (text == QLatin1String("onboarding"))
        return ShortcutGuidePresentation::onboarding;
    if (text == QLatin1String("reference"))
        return ShortcutGuidePresentation::reference;
    return std::nullopt;
}

/*
 * Turns an on/off choice into a fade request, equal at both ends or default-built when off, and
 * keeps the choice in QSettings, where a missing entry reads as off.
 */
#include "converterapp/fade_ends.h"

#include <QSettings>
#include <QString>

namespace converterapp {

namespace {

const QString kFadeEndsKey = QStringLiteral("save/fadeEnds");

}  // namespace

soundexport::FadeRequest FadeEnds(bool on) {
  if (!on) return {};
  return {.inMs = kFadeEndsMs, .outMs = kFadeEndsMs};
}

bool FadeEndsRemembered() { return QSettings().value(kFadeEndsKey, false).toBool(); }

void RememberFadeEnds(bool on) { QSettings().setValue(kFadeEndsKey, on); }

}  // namespace converterapp

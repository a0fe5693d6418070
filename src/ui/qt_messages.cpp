/*
 * Puts a filter in front of Qt's message handler: critical and fatal messages pass on, others are
 * dropped.
 */
#include "ui/qt_messages.h"

#include <QString>

namespace morvane {

namespace {

// The replaced handler, which receives whatever passes.
QtMessageHandler qt_handler = nullptr;

void FilterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (ShowsQtMessage(type)) qt_handler(type, context, message);
}

}  // namespace

bool ShowsQtMessage(QtMsgType type) { return type == QtCriticalMsg || type == QtFatalMsg; }

void QuietQtMessages() {
  if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) return;
  qt_handler = qInstallMessageHandler(FilterQtMessage);
}

}  // namespace morvane

#include "scan/operation_context.h"

#include "ntfs/volume_session.h"
#include "picture/picture_analyzer.h"
#include "ui/user_interface.h"

OperationContext::OperationContext() = default;
OperationContext::~OperationContext() = default;

void SetStatusText(OperationContext& context, const std::string& text) {
  context.statusText = text;
  UI().StatusTextChanged(context.statusText);
}

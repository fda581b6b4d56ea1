#include "ui/headless/headless_main_window.h"

#include "app/form_texts.h"

namespace tikla::ui::headless {

HeadlessMainWindow::HeadlessMainWindow()
    : buSend(texts::kTimeRequest),
      cbMinimized(texts::kMinimized),
      cbBrhm(texts::kBrhm),
      cbMD5(texts::kMd5),
      cbDST(texts::kDst),
      cbEventLog(texts::kEventLog),
      Clear1(texts::kClear),
      muSave(texts::kSaveToFile),
      muShow(texts::kShowAllData),
      muHuge(texts::kHugeBuffer),
      Help1(texts::kHelp),
      laBrhm(texts::kMakerWebAddress),
      buManual(texts::kManual),
      Restore1(texts::kRestore),
      Exit1(texts::kExit) {
  foMain.tray = &tbTask;
  SetDesignStates(controls());
}

MainWindowControls HeadlessMainWindow::controls() {
  return {foMain,   clbLocation, lbServer,    edLocation, edServer, buEdit,     buClear,
          buDelete, buInsert,    buAdd,       buReplace,  buSend,   seInterval, leCorrection,
          seChange, seStratum,   cbMinimized, cbBrhm,     cbMD5,    cbDST,      cbEventLog,
          buOpen,   buClose,     Memo1,       Clear1,     muSave,   muShow,     muHuge,
          poNext,   Help1,       SaveDialog1};
}

}  // namespace tikla::ui::headless

namespace tikla::ui::headless {

WindowFrameControls HeadlessMainWindow::frameControls() {
  return {foMain, tbTask, Restore1, Exit1, laBrhm, buManual};
}

}  // namespace tikla::ui::headless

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
  clbLocation.add(texts::kDefaultLocation);
  lbServer.add(texts::kDefaultServer);
  for (Button* b : {&buDelete, &buInsert, &buAdd, &buReplace}) b->setEnabled(false);
  buOpen.setVisible(false);
  buClose.setVisible(false);
  buClose.setEnabled(false);
  clbLocation.setHint(texts::kLocationHint);
  lbServer.setHint(texts::kServerHint);
  buEdit.setHint(texts::kEditHint);
  seInterval.setHint(texts::kIntervalHint);
  leCorrection.setHint(texts::kCorrectionHint);
  seChange.setHint(texts::kMaxCorrectionHint);
  seStratum.setHint(texts::kMaxStratumHint);
  cbDST.setHint(texts::kDstHint);
  cbEventLog.setHint(texts::kEventLogHint);
  Memo1.setHint(texts::kMemoHint);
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

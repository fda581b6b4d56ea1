; Setup for Tikla: tikla.exe, tiklasvc.exe, myEvtLog.dll and the manual in one file.
; Built by CMake (target `installer`), which passes the project's version and the files' paths:
;   makensis -DVERSION=... -DTIKLA_EXE=... -DTIKLASVC_EXE=... -DEVTLOG_DLL=... -DMANUAL_PDF=...
;            -DICON=... -DOUTFILE=... tikla.nsi
; Command line of the setup: /S silent, /NOLOGON no start at logon, /SERVER=name the time server
; of a first settings file (silent: none without it), /D=folder (last, unquoted).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include WordFunc.nsh
!include nsDialogs.nsh

!define CAPTION "Brannholm  Tikla  version ${VERSION}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tikla"
!define LOGON_TASK "Tikla"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\tiklasvc"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\Eventlog\Application\Tikla"
!define DEFAULT_DIR "$PROGRAMFILES64\Brannholm\Tikla"
; Only administrators may change the data folders and the settings file: owner Administrators, a
; protected list (nothing inherited from ProgramData) of SYSTEM and Administrators with full
; control and Users with read and execute, passed on to what is made inside. The settings file
; keeps only what its folder passes on. READ is how each reads back once it has that.
!define RIGHTS_FOLDER "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
!define RIGHTS_FILE "O:BAD:AI"
!define RIGHTS_FILE_READ "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"
!define SET_FOLDER_RIGHTS 0x80000005  ; owner, list, protected
!define SET_FILE_RIGHTS 0x20000005    ; owner, list, inherited from the folder

Name "Tikla ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${DEFAULT_DIR}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Brannholm Tikla ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Tikla"
VIAddVersionKey "CompanyName" "Brannholm"
VIAddVersionKey "FileDescription" "Tikla setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) Brannholm"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\tikla.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\4830en.pdf"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open the manual"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
Page custom ServerPage ServerPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends the setup with an error: a message (only logged when silent) and a non-zero exit code.
!macro Fail code text
  DetailPrint "${text}"
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel ${code}
  Abort "${text}"
!macroend

Var RightsLog  ; the handle of $INSTDIR\setup.log while the rights are set
Var DataFolder  ; where the program keeps TIKLA.INI
Var ServerName  ; the time server of a first settings file; empty: none is written
Var ServerField ; the server page's text field

; A line in the setup's details and in $INSTDIR\setup.log.
!macro LogRights text
  DetailPrint "${text}"
  FileWrite $RightsLog "${text}$\r$\n"
!macroend

; The owner and access list of $0 in the system's string form, in $1 ("" when unreadable).
Function RightsOf
  StrCpy $1 ""
  System::Call 'advapi32::GetNamedSecurityInfoW(w r0, i 1, i 5, p 0, p 0, p 0, p 0, *p .r2) i .r3'
  ${If} $3 = 0
    System::Call 'advapi32::ConvertSecurityDescriptorToStringSecurityDescriptorW(p r2, i 1, i 5, *p .r4, p 0) i .r3'
    ${If} $3 <> 0
      System::Call 'kernel32::lstrcpynW(w .r1, p r4, i ${NSIS_MAX_STRLEN})'
      System::Call 'kernel32::LocalFree(p r4)'
    ${EndIf}
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
FunctionEnd

; Gives $0 the owner and access list of the descriptor text $5 (set as $6 says) unless it reads
; back as $7 already, and logs what it found and did. A folder ($8 "folder") is made first when
; it is missing; a missing file is left so.
Function Protect
  ${If} $8 == "folder"
  ${AndIfNot} ${FileExists} "$0\*.*"
    CreateDirectory "$0"
    StrCpy $9 "Made $0 for administrators only"
  ${ElseIf} ${FileExists} "$0"
    Call RightsOf
    ${If} $1 == $7
      !insertmacro LogRights "$0 is for administrators only already"
      Return
    ${EndIf}
    StrCpy $9 "Took over $0 for administrators only; it had the rights $1"
  ${Else}
    Return
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r5, i 1, *p .r2, p 0) i .r3'
  ${If} $3 = 0
    !insertmacro LogRights "$0: the rights $5 are not understood here"
    Return
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r2, *p .r3, *i .r4)'
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r2, *i .r4, *p .r1, *i .r4)'
  System::Call 'advapi32::SetNamedSecurityInfoW(w r0, i 1, i r6, p r3, p 0, p r1, p 0) i .r4'
  System::Call 'kernel32::LocalFree(p r2)'
  ${If} $4 = 0
    !insertmacro LogRights "$9"
  ${Else}
    !insertmacro LogRights "$0 could not be given to the administrators (error $4)"
  ${EndIf}
FunctionEnd

; The folder above the data folders, where the program finds them: ALLUSERSPROFILE, else
; C:\ProgramData, in $R0.
Function DataRoot
  ReadEnvStr $R0 ALLUSERSPROFILE
  ${If} $R0 == ""
    StrCpy $R0 "C:\ProgramData"
  ${EndIf}
FunctionEnd

; The data folders and the settings file, for administrators only (see RIGHTS_FOLDER).
Function ProtectData
  Call DataRoot
  FileOpen $RightsLog "$INSTDIR\setup.log" w
  StrCpy $8 "folder"
  StrCpy $5 "${RIGHTS_FOLDER}"
  StrCpy $6 ${SET_FOLDER_RIGHTS}
  StrCpy $7 "${RIGHTS_FOLDER}"
  StrCpy $0 "$R0\Brannholm"
  Call Protect
  StrCpy $0 "$R0\Brannholm\Tikla"
  Call Protect
  StrCpy $8 "file"
  StrCpy $5 "${RIGHTS_FILE}"
  StrCpy $6 ${SET_FILE_RIGHTS}
  StrCpy $7 "${RIGHTS_FILE_READ}"
  StrCpy $0 "$R0\Brannholm\Tikla\TIKLA.INI"
  Call Protect
  FileClose $RightsLog
FunctionEnd

;  $ServerName without blanks at either end; sets the error flag when it is no server's name (a
; blank, or a character that has a meaning in the settings file, inside it).
Function CheckServerName
  ClearErrors
  ${Do}
    StrCpy $1 $ServerName 1
    ${IfThen} $1 != " " ${|} ${ExitDo} ${|}
    StrCpy $ServerName $ServerName "" 1
  ${Loop}
  ${Do}
    StrCpy $1 $ServerName "" -1
    ${IfThen} $1 != " " ${|} ${ExitDo} ${|}
    StrCpy $ServerName $ServerName -1
  ${Loop}
  StrLen $2 $ServerName
  StrCpy $3 0
  ${While} $3 < $2
    StrCpy $1 $ServerName 1 $3
    ${If} $1 == " "
    ${OrIf} $1 == "$\t"
    ${OrIf} $1 == "["
    ${OrIf} $1 == "]"
    ${OrIf} $1 == ";"
    ${OrIf} $1 == "="
    ${OrIf} $1 == '"'
      SetErrors
      ${ExitWhile}
    ${EndIf}
    IntOp $3 $3 + 1
  ${EndWhile}
FunctionEnd

; The time server, on a page of its own; shown only when there is no settings file yet (one that
; is there keeps its servers).
Function ServerPage
  ${If} ${FileExists} "$DataFolder\TIKLA.INI"
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Time server" "The server Tikla asks for the time."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "Type the name or address of the time server Tikla asks. It goes into Tikla's first settings file, $DataFolder\TIKLA.INI, ticked, so that Tikla starts asking it at once. More servers can be added in Tikla's window.$\r$\n$\r$\nLeave it empty to choose one later in Tikla's window."
  Pop $0
  ${NSD_CreateLabel} 0 48u 60u 12u "Time server:"
  Pop $0
  ${NSD_CreateText} 62u 46u -62u 12u "$ServerName"
  Pop $ServerField
  ${NSD_SetFocus} $ServerField
  nsDialogs::Show
FunctionEnd

Function ServerPageLeave
  ${NSD_GetText} $ServerField $ServerName
  Call CheckServerName
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$\"$ServerName$\" is not the name or address of a server: it has a blank or one of [ ] ; = $\" in it."
    Abort
  ${EndIf}
FunctionEnd

; A first settings file with the chosen server ticked, when there is none: the server list of one
; row, as the program writes it. A file that is there already stays as it is, byte for byte.
Function WriteFirstSettings
  ${If} $ServerName == ""
    Return
  ${EndIf}
  ${If} ${FileExists} "$DataFolder\TIKLA.INI"
    DetailPrint "$DataFolder\TIKLA.INI is there already: its servers stay as they are"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $0 "$DataFolder\TIKLA.INI" w
  ${If} ${Errors}
    DetailPrint "$DataFolder\TIKLA.INI could not be written: choose a server in Tikla's window"
    Return
  ${EndIf}
  FileWrite $0 "[GENERAL]$\r$\nNO_SERVERS=1$\r$\n[SERVER]$\r$\nSE00=$ServerName$\r$\n[LOCATION]$\r$\nLO00=1$ServerName$\r$\n"
  FileClose $0
  DetailPrint "Wrote $DataFolder\TIKLA.INI with the time server $ServerName, ticked"
FunctionEnd

; Closes a running Tikla, found by its window caption, and waits until its process has ended,
; so that none of its files is in use afterwards. Then makes sure tikla.exe is not in use (a
; Tikla run by a service or in another session has no window here): fails if it still is.
!macro CloseTikla un
Function ${un}CloseTikla
  StrCpy $R1 0
  ${Do}
    System::Call 'user32::FindWindowW(p 0, w "${CAPTION}") p.R0'
    ${If} $R0 P= 0
      ${Break}
    ${EndIf}
    DetailPrint "Closing the running Tikla"
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i 0 R2)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R2) p.R3'  ; SYNCHRONIZE
    System::Call 'user32::PostMessageW(p R0, i ${WM_CLOSE}, p 0, p 0)'
    ${If} $R3 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p R3, i 15000)'
      System::Call 'kernel32::CloseHandle(p R3)'
    ${Else}
      Sleep 1000
    ${EndIf}
    IntOp $R1 $R1 + 1
  ${LoopUntil} $R1 >= 5

  ${If} ${FileExists} "$INSTDIR\tikla.exe"
    ClearErrors
    FileOpen $R4 "$INSTDIR\tikla.exe" a
    ${If} ${Errors}
      !insertmacro Fail 3 "Tikla is still running ($INSTDIR\tikla.exe is in use). Close it and try again."
    ${EndIf}
    FileClose $R4
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CloseTikla ""
!insertmacro CloseTikla "un."

Section "Tikla" SecProgram
  SectionIn RO
  Call CloseTikla

  SetOutPath "$INSTDIR"
  File "/oname=tikla.exe" "${TIKLA_EXE}"
  File "/oname=tiklasvc.exe" "${TIKLASVC_EXE}"
  File "/oname=myEvtLog.dll" "${EVTLOG_DLL}"
  File "/oname=4830en.pdf" "${MANUAL_PDF}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  Call ProtectData
  Call WriteFirstSettings

  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Tikla.lnk" "$INSTDIR\tikla.exe" "" "$INSTDIR\tikla.exe" 0
  CreateShortcut "$SMPROGRAMS\Tikla manual.lnk" "$INSTDIR\4830en.pdf"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tikla"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brannholm"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tikla.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The start at logon is registered again below only when its box is ticked.
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${LOGON_TASK}" /F'
  Pop $1

  ; tiklasvc records where tikla.exe lies, for the service host. A folder that ends in a
  ; backslash (a drive's root) is passed without it: before a closing quote it would escape it.
  StrCpy $0 "$INSTDIR"
  StrCpy $1 "$0" "" -1
  ${If} $1 == "\"
    StrCpy $0 "$0" -1
  ${EndIf}
  DetailPrint "Registering the program for the service: tiklasvc $\"$0$\""
  nsExec::ExecToLog '"$INSTDIR\tiklasvc.exe" "$0"'
  Pop $1
  ${If} $1 != 0
    !insertmacro Fail 2 "tiklasvc.exe failed (exit code $1): the service's registry value was not written."
  ${EndIf}
  ; It writes the path in lower case; the comparison ignores case.
  ReadRegStr $2 HKLM "${SERVICE_KEY}\Parameters" "Application"
  ${If} $2 != "$0\tikla.exe"
    !insertmacro Fail 2 "tiklasvc.exe did not record $0\tikla.exe for the service (found: $\"$2$\")."
  ${EndIf}
SectionEnd

; A scheduled task, not the Run key: Windows does not start a program that asks for administrator
; rights from Run. The task starts Tikla at any user's logon with the highest rights that user
; has, at normal priority, on battery too, and never ends it.
Section "Start Tikla at logon" SecLogon
  InitPluginsDir
  ${WordReplace} "$INSTDIR\tikla.exe" "&" "&amp;" "+" $2
  FileOpen $0 "$PLUGINSDIR\logon-task.xml" w
  FileWriteWord $0 0xFEFF  ; the byte-order mark of the UTF-16 the task scheduler reads
  FileWriteUTF16LE $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo><Description>Starts Tikla when a user logs on.</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals><Principal id="Users"><GroupId>S-1-5-32-545</GroupId><RunLevel>HighestAvailable</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings>$\r$\n'
  FileWriteUTF16LE $0 '    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>$\r$\n'
  FileWriteUTF16LE $0 '    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>$\r$\n'
  FileWriteUTF16LE $0 '    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>$\r$\n'
  FileWriteUTF16LE $0 '    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>$\r$\n'
  FileWriteUTF16LE $0 '    <Priority>5</Priority>$\r$\n'
  FileWriteUTF16LE $0 '  </Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="Users"><Exec><Command>$2</Command></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
  DetailPrint "Registering the start at logon: task ${LOGON_TASK}"
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /TN "${LOGON_TASK}" /XML "$PLUGINSDIR\logon-task.xml" /F'
  Pop $1
  ${If} $1 != 0
    !insertmacro Fail 4 "The start at logon could not be registered (schtasks exit code $1). Tikla is installed; start it from the Start menu."
  ${EndIf}
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOLOGON" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecLogon}
  ${EndIf}

  Call DataRoot
  StrCpy $DataFolder "$R0\Brannholm\Tikla"
  ; The server of a first settings file: the one given, else pool.ntp.org proposed on the page;
  ; a silent setup without one writes none.
  ClearErrors
  ${GetOptions} $0 "/SERVER=" $ServerName
  ${If} ${Errors}
    StrCpy $ServerName ""
    ${IfNot} ${Silent}
      StrCpy $ServerName "pool.ntp.org"
    ${EndIf}
  ${EndIf}
  Call CheckServerName
  ${If} ${Errors}
    !insertmacro Fail 5 "/SERVER=$ServerName is not the name or address of a server."
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseTikla

  ; Registry first: should a file be locked after all, the entries are gone with the program.
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${LOGON_TASK}" /F'
  Pop $0
  DeleteRegKey HKLM "${SERVICE_KEY}\Parameters"
  DeleteRegKey /ifempty HKLM "${SERVICE_KEY}"
  ; The event source that tikla registers, and the message file it copied beside the system's.
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  Delete /REBOOTOK "$SYSDIR\myEvtLog.dll"

  SetShellVarContext all
  Delete "$SMPROGRAMS\Tikla.lnk"
  Delete "$SMPROGRAMS\Tikla manual.lnk"

  ; Only our own files: a TIKLA.INI or anything else the operator put here stays, with its folder.
  Delete "$INSTDIR\tikla.exe"
  Delete "$INSTDIR\tiklasvc.exe"
  Delete "$INSTDIR\myEvtLog.dll"
  Delete "$INSTDIR\4830en.pdf"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\setup.log"
  RMDir "$INSTDIR"
  ${If} "$INSTDIR" == "${DEFAULT_DIR}"
    RMDir "$PROGRAMFILES64\Brannholm"
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The Vardel installer. installer/CMakeLists.txt runs makensis with the files to pack:
;   TARGET            x86-unicode (VardelSetup.exe) or amd64-unicode (VardelSetupTest.exe)
;   OUT_FILE          the installer to write
;   VERSION           shown in Programs and Features
;   SRC_DLL DLL_NAME  the policy component and its name in the program folder
;   SRC_SERVICE SERVICE_EXE, SRC_ADMIN, SRC_QUORVANE, SRC_QUORVANE_X64, LANG_DIR
;   SRC_WICKMERE, SRC_BRENMOOR   only when those programs are built
;   TEST_FLAVOUR      the test package: its programs only record machine actions
; Silent: VardelSetup.exe /S [/D=folder]; uninstall.exe /S.

Unicode true
Target ${TARGET}
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!pragma warning disable 6012 ; unused labels inside LogicLib

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Vardel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vardel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Vardel"
!define PASSWORD_KEY "SOFTWARE\NORVALE\VARDEL"
!define COMPONENT_KEY "SOFTWARE\Vardel\PolicyComponent"
!define COMPONENT_SERVICE "VardelPolicy"
!define FILTER_SERVICE_KEY "SYSTEM\CurrentControlSet\services\OrvNdisMcs"

!ifdef TEST_FLAVOUR
  Name "${PRODUCT} (test build)"
!else
  Name "${PRODUCT}"
!endif
OutFile "${OUT_FILE}"
!if "${TARGET}" == "amd64-unicode"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Runs a command line and waits; $0 is its exit code, or "error" when it could not start.
!macro RunWait CMD
  ClearErrors
  ExecWait '${CMD}' $0
  ${If} ${Errors}
    StrCpy $0 "error"
  ${EndIf}
!macroend

; Ends what runs from the program folder, so that its files can be replaced or removed: first
; the policy service (which would start the runtime again), then the programs.
!macro StopPrograms UN
Function ${UN}StopPrograms
  nsExec::Exec '"$SYSDIR\net.exe" stop ${COMPONENT_SERVICE}'
  Pop $0
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM Wickmere.exe'
  Pop $0
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM Brenmoor.exe'
  Pop $0
FunctionEnd
!macroend
!insertmacro StopPrograms ""
!insertmacro StopPrograms "un."

; The component's machine settings live in the 64-bit registry view on 64-bit Windows, whatever
; the program's bitness (see docs/policy-component.md).
!macro ComponentView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend
!macro DefaultView
  SetRegView lastused
!macroend

Function Fail
  ; $1: what failed; $0: its exit code
  MessageBox MB_OK|MB_ICONSTOP "Vardel could not be installed: $1 failed (code $0)." /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

Section "Vardel" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\${SERVICE_EXE}"
    DetailPrint "Stopping the programs of the earlier installation"
    Call StopPrograms
  ${EndIf}

!ifdef SRC_WICKMERE
  File "/oname=Wickmere.exe" "${SRC_WICKMERE}"
!endif
!ifdef SRC_BRENMOOR
  File "/oname=Brenmoor.exe" "${SRC_BRENMOOR}"
!endif
  File "/oname=${DLL_NAME}" "${SRC_DLL}"
  File "/oname=${SERVICE_EXE}" "${SRC_SERVICE}"
  File "/oname=vardel-admin.exe" "${SRC_ADMIN}"
  ; The settings program starts Quorvane.exe, or Quorvanex64.exe when it is a 32-bit process on
  ; 64-bit Windows.
  File "/oname=Quorvane.exe" "${SRC_QUORVANE}"
  File "/oname=Quorvanex64.exe" "${SRC_QUORVANE_X64}"
  SetOutPath "$INSTDIR\Languages"
  File /r "${LANG_DIR}/*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "$(^Name)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Norvale"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The component: its class under HKLM, the store folder and its access list.
  DetailPrint "Registering the policy component"
  !insertmacro RunWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\${DLL_NAME}"'
  ${If} $0 != 0
    StrCpy $1 "registering the policy component"
    Call Fail
  ${EndIf}

  ; The settings program keeps the password's registry copy here and never creates the key: an
  ; empty key (a value written and taken away again).
  WriteRegStr HKLM "${PASSWORD_KEY}" "Installing" ""
  DeleteRegValue HKLM "${PASSWORD_KEY}" "Installing"

  ; The policy service (it also keeps the runtime running in the user's session).
  DetailPrint "Installing the policy service"
  !insertmacro RunWait '"$INSTDIR\${SERVICE_EXE}" install'
  ${If} $0 != 0
    StrCpy $1 "installing the policy service"
    Call Fail
  ${EndIf}
  nsExec::Exec '"$SYSDIR\net.exe" start ${COMPONENT_SERVICE}'
  Pop $0
  ${If} $0 != 0
    StrCpy $1 "starting the policy service"
    Call Fail
  ${EndIf}

  ; The runtime's start-up check at every user's logon.
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\Wickmere.exe" /rs'

!ifdef SRC_BRENMOOR
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Vardel Settings.lnk" "$INSTDIR\Brenmoor.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall Vardel.lnk" "$INSTDIR\uninstall.exe"
!endif
SectionEnd

Function un.Fail
  MessageBox MB_OK|MB_ICONSTOP "Vardel could not be removed: $1 failed (code $0). Nothing else was removed; run the uninstaller again." /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

Section "Uninstall"
  SetShellVarContext all

  ; The service first: its uninstall stops it and removes the network filters it owns, so that
  ; the PC is online afterwards. When the filters cannot be removed it keeps the service (a retry
  ; can still remove them) and nothing else is removed here.
  ${If} ${FileExists} "$INSTDIR\${SERVICE_EXE}"
    DetailPrint "Removing the policy service"
    !insertmacro RunWait '"$INSTDIR\${SERVICE_EXE}" uninstall'
    ${If} $0 != 0
      StrCpy $1 "removing the policy service"
      Call un.Fail
    ${EndIf}
  ${EndIf}
  Call un.StopPrograms

  ; The set-up tool's filter service, provider and sublayer (and any filter left in them).
  ${If} ${RunningX64}
    StrCpy $2 "$INSTDIR\Quorvanex64.exe"
  ${Else}
    StrCpy $2 "$INSTDIR\Quorvane.exe"
  ${EndIf}
  ${If} ${FileExists} "$2"
    DetailPrint "Removing the network filter"
    !insertmacro RunWait '"$2" /uninstall /quiet'
    ${If} $0 != 0
      StrCpy $1 "removing the network filter"
      Call un.Fail
    ${EndIf}
  ${EndIf}

  ${If} ${FileExists} "$INSTDIR\${DLL_NAME}"
    !insertmacro RunWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\${DLL_NAME}"'
  ${EndIf}

  ; The store (accounts, limits, usage, password): only our files, and the folder if it is then
  ; empty; a folder an administrator chose stays.
  !insertmacro ComponentView
  ReadRegStr $3 HKLM "${COMPONENT_KEY}" "StoreFolder"
  DeleteRegKey HKLM "${COMPONENT_KEY}"
  DeleteRegKey /ifempty HKLM "SOFTWARE\Vardel"
  !insertmacro DefaultView
  ${If} $3 == ""
    StrCpy $3 "$APPDATA\Vardel"
  ${EndIf}
  Delete "$3\policy.db"
  Delete "$3\policy.db-wal"
  Delete "$3\policy.db-shm"
  Delete "$3\policy.db-journal"
!ifdef TEST_FLAVOUR
  Delete "$3\os-requests.txt"
  Delete "$3\network-filter.txt"
  Delete "$3\service-shutdown.txt"
  Delete "$3\session-notices.txt"
  Delete "$3\clock-shift.txt"
  Delete "$INSTDIR\quorvane-network.txt"
  Delete "$INSTDIR\clock-requests.txt"
!endif
  RMDir "$3"

  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKLM "${PASSWORD_KEY}"
  DeleteRegKey /ifempty HKLM "SOFTWARE\NORVALE"

  Delete "$SMPROGRAMS\${PRODUCT}\Vardel Settings.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall Vardel.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  Delete "$INSTDIR\Wickmere.exe"
  Delete "$INSTDIR\Brenmoor.exe"
  Delete "$INSTDIR\${DLL_NAME}"
  Delete "$INSTDIR\${SERVICE_EXE}"
  Delete "$INSTDIR\vardel-admin.exe"
  Delete "$INSTDIR\Quorvane.exe"
  Delete "$INSTDIR\Quorvanex64.exe"
  RMDir /r "$INSTDIR\Languages"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

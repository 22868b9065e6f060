; The per-user installer of the Windows program: the files of the zip into the user's own programs
; folder, a Start menu shortcut, an Apps & features entry, and uninstall.exe (uninstall.nsi, built
; and signed first; UNINSTALLER names it). Built by cmake/windows-installer.cmake; see common.nsh
; for the defines and the exit codes.
;
;   setup.exe            asks where (a fresh install only), installs, offers to start the program
;   setup.exe /S         silent; /D=<folder> (last, unquoted) picks the folder of a fresh install
;
; Over an installed copy it installs in place, into that copy's folder: the copy's own uninstaller
; removes its files first (uninstall.exe /upgrade: the shortcut, the entry and the settings stay),
; so no file of another version lingers, then the files of this version go in. A newer installed
; version is only replaced when the user agrees (silent: never).

!include common.nsh
!include MUI2.nsh

Name "${PRODUCT_NAME}"
Caption "${PRODUCT_NAME} ${VERSION} Setup"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; A file that cannot be written stops the installation; it is never skipped.
AllowSkipFiles off

!define MUI_ICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderPageWhenInstalled
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\autoclicker.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${YEAR} ${PUBLISHER}"

!include "${FILES_NSH}"

; The folder of an installed copy, or empty.
Var Installed

Function .onInit
  SetShellVarContext current
  !insertmacro VP_ONE_AT_A_TIME
  ReadRegStr $Installed HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Installed != ""
  ${AndIfNot} ${FileExists} "$Installed\*.*"
    ; The entry outlived its folder (deleted by hand): a fresh install, which replaces the entry.
    StrCpy $Installed ""
  ${EndIf}
  ${If} $Installed == ""
    Return
  ${EndIf}

  ; One copy, one entry: another folder named with /D is refused rather than leaving the first
  ; copy orphaned. (NSIS hands $INSTDIR over without a trailing backslash; == ignores case.)
  ${If} $INSTDIR != $Installed
  ${AndIf} $INSTDIR != "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
    ${IfNot} ${Silent}
      MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT_NAME} is already installed in $Installed.$\r$\n$\r$\nUninstall it first (Settings, Apps) to install it in $INSTDIR."
    ${EndIf}
    SetErrorLevel ${EXIT_OTHER_FOLDER}
    Quit
  ${EndIf}
  StrCpy $INSTDIR $Installed

  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${VersionCompare} $0 "${VERSION}" $1
  ${If} $1 = 1
    ${If} ${Silent}
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "A newer version of ${PRODUCT_NAME} ($0) is installed.$\r$\n$\r$\nReplace it with the older version ${VERSION}? Your settings stay either way." IDYES`
      SetErrorLevel ${EXIT_CANCELLED}
      Quit
    ${EndIf}
  ${EndIf}
  ; Told now rather than after the pages; checked again right before the files change.
  !insertmacro VP_WAIT_FOR_NO_RUNNING_COPY "updated"
FunctionEnd

Function SkipFolderPageWhenInstalled
  ${If} $Installed != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  !insertmacro VP_WAIT_FOR_NO_RUNNING_COPY "updated"

  ${If} $Installed != ""
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    ; The installed copy's own list of its files. Its programs go first, so a copy started in
    ; the meantime stops it before anything else has gone.
    DetailPrint "Removing the files of the installed version"
    ClearErrors
    ExecWait '"$INSTDIR\uninstall.exe" /S /upgrade' $0
    ${If} ${Errors}
    ${OrIf} $0 <> 0
      ${If} $0 = ${EXIT_RUNNING}
        StrCpy $1 "$\r$\n$\r$\n${PRODUCT_NAME} was started meanwhile: close it and run the setup again."
      ${Else}
        StrCpy $1 ""
      ${EndIf}
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "The installed version could not be removed (uninstall.exe ended with $0); nothing was installed.$1"
      ${EndIf}
      ${If} $0 = ${EXIT_RUNNING}
        SetErrorLevel ${EXIT_RUNNING}
      ${Else}
        SetErrorLevel ${EXIT_ERROR}
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}

  ; The folder's files; its programs last, so none of them can be started from a folder that is
  ; still being filled.
  !insertmacro VP_INSTALL_FILES
  SetOutPath "$INSTDIR"
  File "/oname=uninstall.exe" "${UNINSTALLER}"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\autoclicker.exe" "" "$INSTDIR\autoclicker.exe" 0 SW_SHOWNORMAL "" "${PRODUCT_NAME}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\autoclicker.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

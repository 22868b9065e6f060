; uninstall.exe, which setup.exe puts beside the program. Built by cmake/windows-installer.cmake
; as a program of its own (not with NSIS's WriteUninstaller), so that it can be signed before
; setup.exe packs it, and so that it does its work where it lies and ends when that is done: a
; script that runs "uninstall.exe /S" waits for the removal and gets its exit code (common.nsh).
; (NSIS's own uninstallers start a copy of themselves in the temporary folder and end at once.)
;
;   uninstall.exe              asks first, then removes the program
;   uninstall.exe /S           silent
;   uninstall.exe /S /upgrade  the program's files only, for setup.exe over an installed copy: the
;                              shortcut, the entry and uninstall.exe itself stay
;
; A running program's file cannot be deleted, and NSIS keeps its own file open besides, so
; uninstall.exe and the then empty folder are removed a moment after it ended, by a copy of it in
; the temporary folder started for just that (/cleanup=<its process id> /folder=<the folder>); the
; copy, about 200 KB, stays there for the system's clean-up of temporary files.
;
; It removes only the files of its own version's list (FILES_NSH), the Start menu shortcut and the
; Apps & features entry, then the folder when that is empty: whatever else lies in the folder stays,
; and so do the settings and the log in %APPDATA%\VorselPlimmAutoClicker.

!include common.nsh
!include MUI2.nsh

Name "${PRODUCT_NAME}"
Caption "Uninstall ${PRODUCT_NAME} ${VERSION}"
OutFile "${OUT_FILE}"
ShowInstDetails show

!define MUI_ICON "${ICON}"
!define MUI_PAGE_HEADER_TEXT "Uninstalling ${PRODUCT_NAME}"
!define MUI_PAGE_HEADER_SUBTEXT "The program's files, its Start menu shortcut and its entry in Apps are removed."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "${PRODUCT_NAME} was removed"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "Your settings and log stay in ${DATA_FOLDER}."
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Uninstall ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${YEAR} ${PUBLISHER}"

!include "${FILES_NSH}"

Var Upgrade

; A program of the folder that Windows will not let go (it runs): stop before anything else goes.
Function ProgramInUse
  ${IfNot} ${Silent}
    MessageBox MB_OK|MB_ICONSTOP "$0 is in use, so ${PRODUCT_NAME} cannot be removed now. Close it and run the uninstall again; nothing else was removed."
  ${EndIf}
  SetErrorLevel ${EXIT_RUNNING}
  Quit
FunctionEnd

; Deletes the program file $0; a failure ends the run through ProgramInUse.
!macro VP_DELETE_PROGRAM PATH
  StrCpy $0 "${PATH}"
  ClearErrors
  Delete "$0"
  ${If} ${Errors}
    Call ProgramInUse
  ${EndIf}
!macroend

; /cleanup: waits for the uninstall.exe that started it to end, then removes that file and the
; folder, when it is empty, and ends without a window.
Function Cleanup
  ClearErrors
  ${GetOptions} $0 "/folder=" $2
  ${If} ${Errors}
  ${OrIf} $2 == ""
    Quit
  ${EndIf}
  ; SYNCHRONIZE; a process that already ended cannot be opened, and then there is nothing to wait for.
  System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r1) p .r3'
  ${If} $3 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r3, i 60000) i .r4'
    System::Call 'kernel32::CloseHandle(p r3)'
  ${EndIf}
  Delete "$2\uninstall.exe"
  RMDir "$2"
  Quit
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/cleanup=" $1
  ${IfNot} ${Errors}
    Call Cleanup
  ${EndIf}
  ; The installation is the folder this program lies in.
  StrCpy $INSTDIR $EXEDIR
  ClearErrors
  ${GetOptions} $0 "/upgrade" $1
  ${If} ${Errors}
    StrCpy $Upgrade ""
    !insertmacro VP_ONE_AT_A_TIME
  ${Else}
    ; Run by setup.exe, which holds the one-at-a-time lock meanwhile.
    StrCpy $Upgrade 1
  ${EndIf}
  ${If} $Upgrade == ""
  ${AndIfNot} ${Silent}
    ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION "Remove ${PRODUCT_NAME} ${VERSION} from $INSTDIR?$\r$\n$\r$\nYour settings and log stay in ${DATA_FOLDER}." IDYES`
      SetErrorLevel ${EXIT_CANCELLED}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Remove"
  SetShellVarContext current
  !insertmacro VP_WAIT_FOR_NO_RUNNING_COPY "removed"

  ; Its programs first: Windows refuses to delete a program file that runs, and then nothing else
  ; has gone yet.
  !insertmacro VP_DELETE_PROGRAMS
  !insertmacro VP_DELETE_OTHER_FILES
  ${If} $Upgrade != ""
    Return
  ${EndIf}

  Delete "${SHORTCUT}"
  ; The entry, unless it names another folder (this uninstall.exe was copied elsewhere).
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${OrIf} $0 == ""
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; Itself, and then the folder, once this process has ended (see the top).
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  System::Call 'kernel32::GetTickCount() i .r2'
  StrCpy $3 "$TEMP\VorselPlimmAutoclicker-cleanup-$1-$2.exe"
  SetDetailsPrint none
  ClearErrors
  CopyFiles /SILENT "$EXEPATH" "$3"
  ${IfNot} ${Errors}
    Exec '"$3" /cleanup=$1 /folder="$INSTDIR"'
  ${EndIf}
  SetDetailsPrint both
  ${If} ${Errors}
    DetailPrint "uninstall.exe cannot remove itself: delete $INSTDIR by hand"
  ${EndIf}
SectionEnd

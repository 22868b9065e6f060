; What the installer (setup.nsi) and the uninstaller (uninstall.nsi) share. Both are built by
; cmake/windows-installer.cmake with makensis; it passes these defines:
;   VERSION      1.0.0            VERSION4   1.0.0.0
;   PUBLISHER    the maker        YEAR       the release year
;   ICON         assets/vorsel.ico
;   FILES_NSH    the generated list of the folder's files (cmake/windows-installer.cmake)
;   OUT_FILE     where the .exe goes
;
; Both run with the user's own rights and touch only the user's own places: the install folder
; (by default %LOCALAPPDATA%\Programs\Vorsel Plimm Autoclicker), the Start menu shortcut and the
; Apps & features entry under HKCU. The settings and the log (%APPDATA%\VorselPlimmAutoClicker)
; are never touched.
;
; Exit codes, for scripted use (/S):
;   0  done
;   1  cancelled by the user
;   2  stopped by an error (a file could not be written or removed)
;   3  a copy of the program runs from the install folder; nothing was changed
;   4  a newer version is installed; nothing was changed (setup only)
;   5  the program is installed in another folder than /D names; nothing was changed (setup only)
;   6  another setup or uninstall of the program is running; nothing was changed

Unicode true
; 64-bit stubs and plugins: the program is 64-bit only, and so is every Windows it runs on.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS Win10
; Per user: never an administrator prompt, so the installer cannot start the program elevated by
; accident either.
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT_NAME "Vorsel Plimm Autoclicker"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VorselPlimmAutoclicker"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define DATA_FOLDER "%APPDATA%\VorselPlimmAutoClicker"

!define EXIT_CANCELLED 1
!define EXIT_ERROR 2
!define EXIT_RUNNING 3
!define EXIT_NEWER_INSTALLED 4
!define EXIT_OTHER_FOLDER 5
!define EXIT_BUSY 6

BrandingText "${PRODUCT_NAME} ${VERSION}"
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"

; One setup or uninstall at a time: the second one would find the folder half done. The mutex
; belongs to this process and goes with it.
!macro VP_ONE_AT_A_TIME
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\VorselPlimmAutoclickerSetup") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    ${IfNot} ${Silent}
      MessageBox MB_OK|MB_ICONEXCLAMATION "Another setup or uninstall of ${PRODUCT_NAME} is running. Let it finish first."
    ${EndIf}
    SetErrorLevel ${EXIT_BUSY}
    Quit
  ${EndIf}
!macroend

; $0 := how many processes other than this one run a program file inside $INSTDIR (the program,
; or any helper of it that lies in the folder). Processes this user may not query cannot run from
; the user's own folder and are passed over.
Function CountRunningCopies
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $0 0
  ; The folder as the system writes it in a process's image name: full and with long names.
  GetFullPathName $8 $INSTDIR
  System::Call 'kernel32::GetLongPathNameW(w r8, w .r9, i ${NSIS_MAX_STRLEN}) i .r1'
  ${If} $1 > 0
    StrCpy $8 $9
  ${EndIf}
  StrCpy $8 "$8\"
  StrLen $9 $8
  System::Call 'kernel32::GetCurrentProcessId() i .r7'
  ; Room for 8192 process ids.
  System::Alloc 32768
  Pop $1
  System::Call 'kernel32::K32EnumProcesses(p r1, i 32768, *i 0 r2) i .r3'
  ${If} $3 <> 0
    IntOp $2 $2 / 4
    StrCpy $3 0
    ${DoWhile} $3 < $2
      IntOp $4 $3 * 4
      IntPtrOp $4 $1 + $4
      System::Call '*$4(i .r5)'
      ${If} $5 <> $7
      ${AndIf} $5 <> 0
        ; PROCESS_QUERY_LIMITED_INFORMATION
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r5) p .r6'
        ${If} $6 P<> 0
          System::Call 'kernel32::QueryFullProcessImageNameW(p r6, i 0, w .r5, *i ${NSIS_MAX_STRLEN}) i .r4'
          System::Call 'kernel32::CloseHandle(p r6)'
          ${If} $4 <> 0
            StrCpy $5 $5 $9
            ; StrCmp, and so ==, ignores case, as Windows paths do.
            ${If} $5 == $8
              IntOp $0 $0 + 1
            ${EndIf}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
  ${EndIf}
  System::Free $1
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Returns only once no copy of the program runs from $INSTDIR. While one runs, the user is told
; and may close it and retry, or cancel; in silent mode the run ends at once with EXIT_RUNNING.
; Called before anything is changed.
!macro VP_WAIT_FOR_NO_RUNNING_COPY WHAT
  ${Do}
    Call CountRunningCopies
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is running from $INSTDIR, so it cannot be ${WHAT} now.$\r$\n$\r$\nClose it first: the X in its window, or Quit in the menu of its tray icon. Then press Retry.$\r$\n$\r$\nCancel leaves everything as it is." IDRETRY`
      SetErrorLevel ${EXIT_CANCELLED}
      Quit
    ${EndIf}
  ${Loop}
!macroend

; The Windows installer, made by NSIS from the files of the portable .zip
; (cmake/Windows.cmake configures this file, lists the .zip's files in
; files.nsh, and runs makensis).
;
; For the user who runs it, without administrator rights: the program goes to
; %LOCALAPPDATA%\Programs\MORVANE GB ROM Simple Hacker, its Start-menu entry to
; the user's Start menu, its uninstall entry to HKEY_CURRENT_USER. The
; uninstaller removes all three, and the folder above the program's if the
; installer made it. /S installs and uninstalls silently.
;
; While the program runs (it holds the mutex Local\@APP_ID@), neither touches
; a file: interactively they ask for it to be closed, silently they end with
; status 2. An earlier install is removed by its own uninstaller first, so an
; upgrade leaves nothing of the older version and one uninstall entry; when
; that uninstaller fails, the installer stops there, with the earlier install
; as it was. Every refusal ends with status 2.

; An installer for the program's processor (cmake/Windows.cmake): a 64-bit
; one for 64-bit Windows, which NSIS does not make by default and which a
; 64-bit only Wine needs.
Target @NSIS_TARGET@
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
; The same bytes from every build: no file times stored; and a file that cannot
; be written stops the installation rather than being skipped.
SetDateSave off
AllowSkipFiles off

!include LogicLib.nsh
!include FileFunc.nsh

!define NAME "MORVANE GB ROM Simple Hacker"
!define EXE "@PROJECT_NAME@.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\@APP_ID@"
!define RUNNING_MUTEX "Local\@APP_ID@"
; Held by the installer while it runs: one installer at a time.
!define SETUP_MUTEX "Local\@APP_ID@.setup"
!define FILES "@WINDOWS_STAGE@"
!include "files.nsh"

Name "${NAME}"
OutFile "@WINDOWS_INSTALLER@"
Icon "@WINDOWS_ICON@"
UninstallIcon "@WINDOWS_ICON@"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} @PROJECT_VERSION@"

VIProductVersion "@WINDOWS_VERSION@"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "@PROJECT_VERSION@"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} @PROJECT_VERSION@ setup"
VIAddVersionKey /LANG=1033 "FileVersion" "@PROJECT_VERSION@"
VIAddVersionKey /LANG=1033 "CompanyName" "@CPACK_PACKAGE_VENDOR@"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 @CPACK_PACKAGE_VENDOR@. MIT License."

LicenseData "${FILES}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Ends the installer or uninstaller with status 2, having changed nothing,
; while the program runs; interactively, first asks for it to be closed.
; A mutex this user may not open is there all the same: a copy run as
; administrator or as another user.
!macro REFUSE_WHILE_RUNNING prefix
Function ${prefix}RefuseWhileRunning
    check:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0 ?e'
    Pop $1
    StrCmp $0 0 0 running
    StrCmp $1 5 running done  ; ERROR_ACCESS_DENIED
    running:
    StrCmp $0 0 +2
    System::Call 'kernel32::CloseHandle(p r0)'
    IfSilent refuse
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${NAME} is running. Close it, also any copy started from the portable .zip, then choose Retry." \
        IDRETRY check
    refuse:
    SetErrorLevel 2
    Quit
    done:
FunctionEnd
!macroend
!insertmacro REFUSE_WHILE_RUNNING ""
!insertmacro REFUSE_WHILE_RUNNING "un."

; Another installer of the program running (its mutex there, open to this
; user or not): this one ends with status 2. The mutex goes with the process.
Function HoldSetupMutex
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
    Pop $1
    StrCmp $0 0 another
    StrCmp $1 183 another done  ; ERROR_ALREADY_EXISTS
    another:
    MessageBox MB_OK|MB_ICONEXCLAMATION "Another ${NAME} setup is running. Let it finish first." /SD IDOK
    SetErrorLevel 2
    Quit
    done:
FunctionEnd

Function .onInit
    Call HoldSetupMutex
    Call RefuseWhileRunning
FunctionEnd

Function un.onInit
    Call un.RefuseWhileRunning
FunctionEnd

Section
    ; Again: the program may have been started while the pages were shown.
    Call RefuseWhileRunning
    SetShellVarContext current

    ; An earlier install, of this version or an older one: its own uninstaller
    ; removes it (in place, waited for), and its uninstaller then goes too.
    ; When it fails (its program held by another process), nothing more is
    ; done: the earlier install stays whole, and removable. It may have made
    ; the folder above it ($R1).
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "MadeFolder"
    ${If} $R0 != ""
    ${AndIf} ${FileExists} "$R0\uninstall.exe"
        ClearErrors
        ExecWait '"$R0\uninstall.exe" /S _?=$R0' $0
        ${If} ${Errors}
        ${OrIf} $0 != 0
            MessageBox MB_OK|MB_ICONSTOP \
                "The installed ${NAME} could not be removed: a program may be using it. Close it, then run this setup again." \
                /SD IDOK
            SetErrorLevel 2
            Abort "The installed ${NAME} could not be removed."
        ${EndIf}
        Delete "$R0\uninstall.exe"
        RMDir "$R0"
    ${EndIf}
    ; The folder above the program's: recorded as made here if it is not
    ; there yet (or was made by the earlier install), for the uninstaller.
    ${GetParent} "$INSTDIR" $R2
    ${IfNot} ${FileExists} "$R2\*.*"
        StrCpy $R1 $R2
    ${ElseIf} $R1 != $R2
        ${If} $R1 != ""
            RMDir "$R1"   ; the earlier install's, if now empty
        ${EndIf}
        StrCpy $R1 ""
    ${EndIf}

    ; The uninstaller and its entry before the program's files: an install
    ; cut short can still be removed.
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; Settings, Apps: its name, icon, version and size, and how to remove it.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "@PROJECT_VERSION@"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "@CPACK_PACKAGE_VENDOR@"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} $R1 != ""
        WriteRegStr HKCU "${UNINSTALL_KEY}" "MadeFolder" "$R1"
    ${EndIf}
    SectionGetSize 0 $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    !insertmacro INSTALL_FILES
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

Section "Uninstall"
    Call un.RefuseWhileRunning
    SetShellVarContext current
    ; The program first: while another process holds it, everything else
    ; stays (the shortcut, the notices, the entry and this uninstaller), so
    ; that the uninstaller can be run again and an upgrade can stop unharmed.
    Delete "$INSTDIR\${EXE}"
    ${If} ${FileExists} "$INSTDIR\${EXE}"
        MessageBox MB_OK|MB_ICONSTOP \
            "$INSTDIR\${EXE} is in use and could not be removed. Nothing was changed." /SD IDOK
        SetErrorLevel 2
        Abort "$INSTDIR\${EXE} could not be removed."
    ${EndIf}
    ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "MadeFolder"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    !insertmacro UNINSTALL_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ${If} $R1 != ""
        RMDir "$R1"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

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
; It installs only into an empty folder, one not there yet, or one holding
; its own earlier install; any other folder (given with /D= or typed on the
; directory page) gets the program's own folder inside it, so that no file
; of the user's is overwritten, nor removed later by the uninstaller, which
; removes only what the install wrote.
;
; While the program runs (it holds the mutex Local\@APP_ID@), neither touches
; a file: interactively they ask for it to be closed, silently they end with
; status 2. Nor while another process holds a file of the install: the
; installer checks every file of an earlier install, the uninstaller every
; file it would remove, before removing any. An earlier install is removed
; by its own uninstaller first, so an upgrade leaves nothing of the older
; version and one uninstall entry; when that uninstaller fails, the
; installer stops there, with the earlier install as it was. One installer
; or uninstaller runs at a time. Every refusal ends with status 2.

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
; Held by the installer and the uninstaller while they run: one at a time.
; The uninstaller an upgrade runs is told so (/FROMSETUP) and leaves it to
; the installer, which holds it throughout, so that nothing slips in between.
!define SETUP_MUTEX "Local\@APP_ID@.setup"
!define FROM_SETUP "/FROMSETUP"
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
Page directory "" "" LeaveDirectoryPage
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

; Another installer or uninstaller of the program running (its mutex there,
; open to this user or not): this one ends with status 2. The mutex goes with
; the process.
!macro HOLD_SETUP_MUTEX prefix
Function ${prefix}HoldSetupMutex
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
!macroend
!insertmacro HOLD_SETUP_MUTEX ""
!insertmacro HOLD_SETUP_MUTEX "un."

; Whether another process holds the file $R9, so that it can be neither
; replaced nor removed: it cannot be opened for writing and deleting with
; nothing shared (open in an editor or a scanner, or running). Sets $0 to 1
; or 0.
!macro IS_HELD prefix
Function ${prefix}IsHeld
    StrCpy $0 0
    ${If} ${FileExists} "$R9"
        System::Call 'kernel32::CreateFileW(w R9, i 0xC0010000, i 0, p 0, i 3, i 0, p 0) p .r1'
        ${If} $1 == -1  ; INVALID_HANDLE_VALUE
            StrCpy $0 1
        ${Else}
            System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro IS_HELD ""
!insertmacro IS_HELD "un."

; Whether the folder on the stack may be installed into: not there yet,
; empty, or holding this program's earlier install (its uninstaller, and its
; uninstall entry pointing there). Leaves 1 or 0 on the stack.
Function IsInstallFolder
    Exch $0
    Push $1
    ${DirState} "$0" $1  ; -1 not there, 0 empty, 1 not empty
    ${If} $1 == 1
        ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ${If} ${FileExists} "$0\uninstall.exe"
        ${AndIf} $1 == $0
            StrCpy $1 1
        ${Else}
            StrCpy $1 0
        ${EndIf}
    ${ElseIf} $1 == -1
    ${AndIf} ${FileExists} "$0"  ; a file of that name
        StrCpy $1 0
    ${Else}
        StrCpy $1 1
    ${EndIf}
    Pop $0
    Exch $1
FunctionEnd

; $INSTDIR as given when it may be installed into, otherwise the program's
; own folder inside it (NSIS adds that only when the user browses). Sets $0
; to 1, or to 0 when neither may be.
Function ChooseInstallFolder
    Push $INSTDIR
    Call IsInstallFolder
    Pop $0
    ${If} $0 != 1
        StrCpy $INSTDIR "$INSTDIR\${NAME}"
        Push $INSTDIR
        Call IsInstallFolder
        Pop $0
    ${EndIf}
FunctionEnd

; A folder that holds files of the user's and a folder of the program's name
; that does too: there is nowhere to install without touching them.
!define NOT_ITS_FOLDER "The folder chosen, and $INSTDIR in it, hold files that are not ${NAME}'s. Choose another folder, or an empty one."
Function RefuseFolder
    MessageBox MB_OK|MB_ICONSTOP "${NOT_ITS_FOLDER}" /SD IDOK
    SetErrorLevel 2
    Quit
FunctionEnd

Function LeaveDirectoryPage
    Call ChooseInstallFolder
    ${If} $0 != 1
        MessageBox MB_OK|MB_ICONEXCLAMATION "${NOT_ITS_FOLDER}"
        Abort  ; stays on the page
    ${EndIf}
FunctionEnd

; A file of the earlier install, for ${Locate}: $R9 is its path. Stops at
; the first one held, kept in $HeldFile.
Var HeldFile
Function FindHeldFile
    Call IsHeld
    ${If} $0 == 1
        StrCpy $HeldFile $R9
        StrCpy $0 StopLocate
    ${EndIf}
    ClearErrors
    Push $0
FunctionEnd

; The uninstaller: ends with status 2 while another process holds the file
; $R9, which it would remove; interactively, first asks for it to be closed.
Function un.RefuseIfHeld
    check:
    Call un.IsHeld
    ${If} $0 == 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "$R9 is in use by another program. Close it, then choose Retry. Nothing was changed." \
            /SD IDCANCEL IDRETRY check
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd
!macro REFUSE_IF_HELD file
    StrCpy $R9 "${file}"
    Call un.RefuseIfHeld
!macroend

Function .onInit
    Call HoldSetupMutex
    Call RefuseWhileRunning
    ; /D= as given, or the folder of an earlier install: shown on the
    ; directory page as it will be used.
    Call ChooseInstallFolder
    ${If} $0 != 1
    ${AndIf} ${Silent}
        Call RefuseFolder
    ${EndIf}
FunctionEnd

Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "${FROM_SETUP}" $1
    ${If} ${Errors}
        Call un.HoldSetupMutex
    ${EndIf}
    Call un.RefuseWhileRunning
FunctionEnd

Section
    ; Again: the program may have been started while the pages were shown.
    Call RefuseWhileRunning
    ; Again: files may have been put in the folder since.
    Call ChooseInstallFolder
    ${If} $0 != 1
        Call RefuseFolder
    ${EndIf}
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
        ; Every file of it free first, of whichever version: otherwise its
        ; uninstaller would remove the rest, and this install stop at that
        ; file, leaving neither.
        check_held:
        StrCpy $HeldFile ""
        ${Locate} "$R0" "/L=F" "FindHeldFile"
        ${If} $HeldFile != ""
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                "$HeldFile is in use by another program. Close it, then choose Retry. Nothing was changed." \
                /SD IDCANCEL IDRETRY check_held
            SetErrorLevel 2
            Quit
        ${EndIf}
        ClearErrors
        ExecWait '"$R0\uninstall.exe" /S ${FROM_SETUP} _?=$R0' $0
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
    ; Every file it removes free first: while another process holds one,
    ; everything stays (the shortcut, the files, the entry and this
    ; uninstaller), so that the uninstaller can be run again and an upgrade
    ; can stop unharmed.
    !insertmacro FOR_EACH_FILE REFUSE_IF_HELD
    ; The program first all the same, should it have been started since.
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

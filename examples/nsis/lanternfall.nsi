; The sample game's installer: copies Lanternfall and both helpers into
; $PROGRAMFILES64\<publisher>\Lanternfall, registers the game with Windows (Velmora) and lets it
; through the firewall (Tarquent); its uninstaller undoes both before it deletes the files. A
; step that fails undoes the whole install, and the install fails.
;
; Build (CMake's target nsis_installer does this with the Windows build's files):
;   makensis -INPUTCHARSET UTF8 -DGAME_EXE=SampleGame.exe -DVELMORA_EXE=Velmora.exe \
;            -DTARQUENT_EXE=Tarquent.exe -DOUTFILE=LanternfallSetup.exe lanternfall.nsi
; Silent install into a folder of one's own (/D= comes last and is never quoted, even with
; blanks), and silent uninstall:
;   LanternfallSetup.exe /S /D=C:\Program Files\L'Éditeur\Lanternfall
;   "C:\Program Files\L'Éditeur\Lanternfall\uninstall.exe" /S

Unicode true
; The helpers are 64-bit programs. A 64-bit installer runs them without WOW64 in between, sees
; the 64-bit Program Files folder as $PROGRAMFILES64 and the 64-bit registry view by default,
; and simply does not start on a 32-bit Windows, where the helpers could not run either.
Target amd64-unicode

!include LogicLib.nsh

!ifndef GAME_EXE | VELMORA_EXE | TARQUENT_EXE | OUTFILE
  !error "Define GAME_EXE, VELMORA_EXE, TARQUENT_EXE and OUTFILE (makensis -DNAME=value)"
!endif

!define GAME "Lanternfall"
!define PUBLISHER "Quillmoor Games"
; The game's instance identifier in the Game Explorer, fixed here so that the uninstaller can
; name it: without it, "Velmora -del" finds the game through the Game Explorer's WMI namespace,
; which Windows 10 version 1803 and later do not have.
!define INSTANCE_ID "{2E7C4A19-5B3D-4F60-8A91-C6D2E0B7F354}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${GAME}"

Name "${GAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${GAME}"
; Registering for all users and changing the firewall need an administrator; the helpers never
; ask for elevation themselves.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage instfiles

; The firewall step is required: when it fails, the install is undone like any other failed
; step. Installers whose game plays without it may make it optional (makensis
; -DFIREWALL_OPTIONAL): a failed firewall step then leaves the game installed and registered,
; and only writes a warning to the details, the log and, unless silent, a message box. A
; firewall that is off or managed by another product fails the step.
;   !define FIREWALL_OPTIONAL

; Every helper's command line, exit code and output go to a log too, which stays after a failed
; install (the details view is gone with its window, and silent installs have none): the
; installer's in $TEMP\<game>-setup.log, the uninstaller's in $TEMP\<game>-uninstall.log.
!macro LOG_LINE UN FILE
Function ${UN}LogLine
  Exch $0
  Push $1
  FileOpen $1 "${FILE}" a
  FileSeek $1 0 END
  FileWrite $1 "$0$\r$\n"
  FileClose $1
  Pop $1
  Pop $0
FunctionEnd
!macroend
!define SETUP_LOG "$TEMP\${GAME}-setup.log"
!insertmacro LOG_LINE "" "${SETUP_LOG}"
!insertmacro LOG_LINE "un." "$TEMP\${GAME}-uninstall.log"

; Runs a helper with nsExec::ExecToStack, which waits for it and hands back its exit code and
; its output (standard output and standard error together, cut at 1024 characters; ours is a
; few lines), shows the output in the details and writes it to the log. Leaves "ok" on the
; stack, or why it failed. Each helper is run with -strict, so its exit code says everything:
; 0 when it did its work, 1 when its command line was wrong (it printed its usage), 2 when an
; operation failed (the failure lines are in its output), "error" when it did not start.
!macro RUN_HELPER UN
Function ${UN}RunHelper
  Exch $0 ; the command line
  Push $1
  Push $2
  DetailPrint "Running $0"
  Push "Running $0"
  Call ${UN}LogLine
  nsExec::ExecToStack $0
  Pop $1 ; exit code, or "error" when it did not start
  Pop $2 ; output
  DetailPrint $2
  Push "$2(exit code $1)"
  Call ${UN}LogLine
  StrCpy $0 "ok"
  ${If} $1 != 0
    StrCpy $0 "exit code $1"
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro RUN_HELPER ""
!insertmacro RUN_HELPER "un."

; The helpers' removal commands, for the uninstaller and to undo a failed install. Each may be run
; whether its addition was made or not: a failure to remove what is not there is only written
; to the details and the log.
!define UNREGISTER_GAME '"$INSTDIR\Velmora.exe" -strict -guid:${INSTANCE_ID} -del "$INSTDIR\${GAME}.exe"'
!define REMOVE_FIREWALL_EXCEPTION '"$INSTDIR\Tarquent.exe" -strict -del "$INSTDIR\${GAME}.exe"'

; Deletes the files, the folders once empty and the uninstall entry.
!macro REMOVE_FILES
  Delete "$INSTDIR\${GAME}.exe"
  Delete "$INSTDIR\Velmora.exe"
  Delete "$INSTDIR\Tarquent.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The publisher's folder goes too once no other game of its is left in it.
  RMDir "$INSTDIR\.."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

; How many helper steps the install has begun: a step that fails may have done part of its
; work (Velmora registers the game before it makes the tasks), so it is undone too.
Var StepsBegun

; Undoes the install after a failed step: the helper steps begun, last first, then the files.
Function UndoInstall
  DetailPrint "Undoing the install"
  ${If} $StepsBegun >= 2
    Push '${REMOVE_FIREWALL_EXCEPTION}'
    Call RunHelper
    Pop $0
  ${EndIf}
  ${If} $StepsBegun >= 1
    Push '${UNREGISTER_GAME}'
    Call RunHelper
    Pop $0
  ${EndIf}
  ; The install folder is the installer's working folder since SetOutPath, which keeps it from
  ; being removed.
  SetOutPath "$TEMP"
  !insertmacro REMOVE_FILES
  ; A helper that has just ended may hold the folder a moment longer: try again for a while.
  ${For} $1 1 10
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
      ${ExitFor}
    ${EndIf}
    Sleep 500
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."
  ${Next}
FunctionEnd

; Runs a helper step during the install; when it fails, undoes the install and aborts it (exit
; code 2 in silent mode).
!macro INSTALL_STEP COMMAND WHAT
  IntOp $StepsBegun $StepsBegun + 1
  Push `${COMMAND}`
  Call RunHelper
  Pop $0
  ${If} $0 != "ok"
    Push "${WHAT} failed ($0); the install is undone."
    Call LogLine
    Call UndoInstall
    MessageBox MB_ICONSTOP "${WHAT} failed ($0). The details show why." /SD IDOK
    Abort "${WHAT} failed ($0)."
  ${EndIf}
!macroend

Section "Install"
  StrCpy $StepsBegun 0
  Delete "${SETUP_LOG}"
  SetOutPath "$INSTDIR"
  File "/oname=${GAME}.exe" "${GAME_EXE}"
  File "/oname=Velmora.exe" "${VELMORA_EXE}"
  File "/oname=Tarquent.exe" "${TARQUENT_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${GAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'

  ; The task line is "Play", the path in double quotes, then the kind: a quoted path written
  ; right after the name is the second field whatever it holds, so an apostrophe or a ";" in
  ; the install folder cannot cut the line. Each quote inside an argument is \" on a command
  ; line.
  !insertmacro INSTALL_STEP '"$INSTDIR\Velmora.exe" -strict -guid:${INSTANCE_ID} -add all "$INSTDIR\${GAME}.exe" "Play \"$INSTDIR\${GAME}.exe\" play"' \
      "Registering the game with Windows"
!ifdef FIREWALL_OPTIONAL
  Push '"$INSTDIR\Tarquent.exe" -strict -add "$INSTDIR\${GAME}.exe" "${GAME}"'
  Call RunHelper
  Pop $0
  ${If} $0 != "ok"
    ; Whatever failed was not added; the game is installed without its firewall exception.
    DetailPrint "Warning: the game was not added to the firewall exceptions ($0)."
    Push "Warning: the game was not added to the firewall exceptions ($0)."
    Call LogLine
    MessageBox MB_ICONEXCLAMATION \
        "${GAME} is installed without its firewall exception ($0): multiplayer may be blocked." \
        /SD IDOK
  ${EndIf}
!else
  !insertmacro INSTALL_STEP '"$INSTDIR\Tarquent.exe" -strict -add "$INSTDIR\${GAME}.exe" "${GAME}"' \
      "Adding the game to the firewall exceptions"
!endif
SectionEnd

; The helpers go first, while the files they name are still there. A failure is written to the
; details and the uninstall goes on: stopping half-way would leave more behind.
Section "Uninstall"
  Push '${UNREGISTER_GAME}'
  Call un.RunHelper
  Pop $0
  DetailPrint "Removing the game from Windows: $0"
  Push '${REMOVE_FIREWALL_EXCEPTION}'
  Call un.RunHelper
  Pop $0
  DetailPrint "Removing the firewall exception: $0"
  !insertmacro REMOVE_FILES
SectionEnd

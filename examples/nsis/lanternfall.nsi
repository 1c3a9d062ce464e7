; The sample game's installer: copies Lanternfall and both helpers into
; $PROGRAMFILES64\<publisher>\Lanternfall, registers the game with Windows (Velmora) and lets it
; through the firewall (Tarquent); its uninstaller undoes both before it deletes the files.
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

; Runs a helper with nsExec::ExecToStack, which waits for it and hands back its exit code and
; its output (standard output and standard error together, cut at 1024 characters; ours is a
; few lines). Leaves "ok" on the stack, or why it failed: the helper could not be started, its
; exit code is 1 (the command line was wrong: it printed its usage), or a result line reports
; a failed operation. Failed operations still exit with 0, so only the output tells: every
; failure line ends in " not added." (perhaps followed by a reason), " not removed." (ditto) or
; " cannot be launched.".
!macro RUN_HELPER UN
Function ${UN}RunHelper
  Exch $0 ; the command line
  Push $1
  Push $2
  Push $3
  Push $4
  DetailPrint "Running $0"
  nsExec::ExecToStack $0
  Pop $1 ; exit code, or "error" when it did not start
  Pop $2 ; output
  DetailPrint $2
  StrCpy $0 "ok"
  ${If} $1 != 0
    StrCpy $0 "exit code $1"
  ${Else}
    ; Looks for each failure ending at every position of the output.
    StrCpy $3 0
    ${Do}
      StrCpy $4 $2 11 $3
      ${IfThen} $4 == " not added." ${|} StrCpy $0 "a failure was reported" ${|}
      StrCpy $4 $2 13 $3
      ${IfThen} $4 == " not removed." ${|} StrCpy $0 "a failure was reported" ${|}
      StrCpy $4 $2 20 $3
      ${IfThen} $4 == " cannot be launched." ${|} StrCpy $0 "a failure was reported" ${|}
      IntOp $3 $3 + 1
      StrCpy $4 $2 1 $3
    ${LoopUntil} $4 == ""
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro RUN_HELPER ""
!insertmacro RUN_HELPER "un."

; Runs a helper during the install and fails the install when it reports a failure.
!macro INSTALL_STEP COMMAND WHAT
  Push `${COMMAND}`
  Call RunHelper
  Pop $0
  ${If} $0 != "ok"
    MessageBox MB_ICONSTOP "${WHAT} failed ($0)." /SD IDOK
    Abort "${WHAT} failed ($0)."
  ${EndIf}
!macroend

Section "Install"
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
  !insertmacro INSTALL_STEP '"$INSTDIR\Velmora.exe" -guid:${INSTANCE_ID} -add all "$INSTDIR\${GAME}.exe" "Play \"$INSTDIR\${GAME}.exe\" play"' \
      "Registering the game with Windows"
  !insertmacro INSTALL_STEP '"$INSTDIR\Tarquent.exe" -add "$INSTDIR\${GAME}.exe" "${GAME}"' \
      "Adding the game to the firewall exceptions"
SectionEnd

; The helpers go first, while the files they name are still there. A failure is written to the
; details and the uninstall goes on: stopping half-way would leave more behind.
Section "Uninstall"
  Push '"$INSTDIR\Velmora.exe" -guid:${INSTANCE_ID} -del "$INSTDIR\${GAME}.exe"'
  Call un.RunHelper
  Pop $0
  DetailPrint "Removing the game from Windows: $0"
  Push '"$INSTDIR\Tarquent.exe" -del "$INSTDIR\${GAME}.exe"'
  Call un.RunHelper
  Pop $0
  DetailPrint "Removing the firewall exception: $0"

  Delete "$INSTDIR\${GAME}.exe"
  Delete "$INSTDIR\Velmora.exe"
  Delete "$INSTDIR\Tarquent.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The publisher's folder goes too once no other game of its is left in it.
  RMDir "$INSTDIR\.."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

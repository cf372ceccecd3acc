; The setup program: installs Nebulo for the current user alone (no
; administrator rights), offers to make it the screen saver the Windows way,
; and leaves an uninstaller that takes away exactly what it put there.
;
; make_setup.py runs this with the files of the release archive in FILES and
; defines VERSION, ICON and OUTFILE. Nothing here depends on the time or the
; machine of the build, so the same sources give the same bytes.
;
; Switches of the setup program (documented in the read-me files):
;   /S          silent; leaves the user's choice of screen saver alone
;   /SETSAVER   makes Nebulo the user's screen saver (also with /S)
;   /D=folder   the folder to install into; last, unquoted, even with blanks
; and of the uninstaller: /S (silent).

Unicode true
SetCompressor /SOLID lzma
; File would store each file's time, and with it the time of the build.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Nebulo Bildschirmschoner"
!define PUBLISHER "Nebulo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nebulo"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SAVER_VALUE "SCRNSAVE.EXE"
!define UNINSTALLER "uninstall.exe"
; Our own value in the uninstall key: the outermost folder of the install
; location that the setup program made (the location itself, or a parent it
; made on the way), "" when the location was there before. The uninstaller
; removes the folders up to that one, each only when empty.
!define MADE_FOLDER_VALUE "NebuloMadeFolder"
!define SPI_SETSCREENSAVEACTIVE 0x0011
!define SPIF_UPDATEINIFILE_SENDCHANGE 3

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Nebulo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1031 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "© 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The product's name makes the German titles long: give them room.
!define MUI_WELCOMEPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TITLE_3LINES

Var previousFolder ; the folder of an earlier installation, or ""
Var chooseSaver    ; 1: make Nebulo the screen saver (/SETSAVER)

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(ChooseSaverText)"
!define MUI_FINISHPAGE_RUN_FUNCTION ChooseSaverTheWindowsWay
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\$(ReadmeFile)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; German for German-speaking users, English for everybody else: the first
; language is the one taken when none matches the user's.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString ChooseSaverText ${LANG_GERMAN} "Nebulo als Bildschirmschoner wählen"
LangString ChooseSaverText ${LANG_ENGLISH} "Make Nebulo the screen saver"
LangString ShortcutName ${LANG_GERMAN} "Nebulo als Bildschirmschoner wählen"
LangString ShortcutName ${LANG_ENGLISH} "Choose Nebulo as screen saver"
LangString ShortcutDescription ${LANG_GERMAN} "Wählt Nebulo als Bildschirmschoner und öffnet die Bildschirmschoner-Einstellungen."
LangString ShortcutDescription ${LANG_ENGLISH} "Makes Nebulo the screen saver and opens the screen saver settings."
LangString ReadmeFile ${LANG_GERMAN} "LIESMICH.txt"
LangString ReadmeFile ${LANG_ENGLISH} "README.txt"
LangString PathWithBlanks ${LANG_GERMAN} "Hinweis: $R0 hat keinen Kurznamen ohne Leerzeichen. Windows startet den Bildschirmschoner von dort womöglich nicht; siehe LIESMICH.txt."
LangString PathWithBlanks ${LANG_ENGLISH} "Note: $R0 has no short name without blanks. Windows may not start the screen saver from there; see README.txt."

; Both languages' names, so that a shortcut made in either is found again.
!macro DeleteShortcuts
  Delete "$SMPROGRAMS\Nebulo als Bildschirmschoner wählen.lnk"
  Delete "$SMPROGRAMS\Choose Nebulo as screen saver.lnk"
!macroend

!macro SaverFunctions un
  ; Push a path, Call, Pop its long form (the path itself when that fails,
  ; e.g. for a file that does not exist).
  Function ${un}LongPath
    Exch $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetLongPathNameW(w R0, w .R1, i ${NSIS_MAX_STRLEN}) i .R2'
    ${If} $R2 U> 0
    ${AndIf} $R2 U< ${NSIS_MAX_STRLEN}
      StrCpy $R0 $R1
    ${EndIf}
    Pop $R2
    Pop $R1
    Exch $R0
  FunctionEnd

  ; Push the path of a saver, Call, Pop 1 if it is the user's screen saver.
  ; The value may name it in its short or its long form (the shell's own
  ; InstallScreenSaver may write either), so both sides are made long first;
  ; the comparison ignores case, as Windows does.
  Function ${un}IsCurrentSaver
    Exch $R0
    Push $R1
    ReadRegStr $R1 HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
    ${If} $R1 == ""
      StrCpy $R0 0
    ${Else}
      Push $R1
      Call ${un}LongPath
      Pop $R1
      Push $R0
      Call ${un}LongPath
      Pop $R0
      ${If} $R0 == $R1
        StrCpy $R0 1
      ${Else}
        StrCpy $R0 0
      ${EndIf}
    ${EndIf}
    Pop $R1
    Exch $R0
  FunctionEnd
!macroend
!insertmacro SaverFunctions ""
!insertmacro SaverFunctions "un."

; What choosing "(None)" in the screen saver settings does.
Function un.ClearSaver
  DeleteRegValue HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 0, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
FunctionEnd

; The installed saver as Windows should start it: the short form of the path,
; which has no blanks where the volume keeps short names. Windows runs the
; value as a command line with /S appended, unquoted.
Function SaverPath
  Push $R0
  GetFullPathName /SHORT $R0 "$INSTDIR\nebulo.scr"
  ${If} $R0 == ""
    StrCpy $R0 "$INSTDIR\nebulo.scr"
  ${EndIf}
  Exch $R0
FunctionEnd

; What choosing a saver in the screen saver settings does, without them.
Function SetSaver
  Push $R0
  Call SaverPath
  Pop $R0
  WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $R0
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
  Pop $R0
FunctionEnd

; The finish page's choice: the shell's own "Install" of a screen saver,
; which selects it and opens the screen saver settings. The 32-bit setup asks
; the system's own rundll32 (Sysnative on 64-bit Windows), as the shell does.
; Where there is no desk.cpl (Server Core and the like), the value is written
; as the settings would write it.
Function ChooseSaverTheWindowsWay
  Push $R0
  Push $R1
  Call SaverPath
  Pop $R0
  StrCpy $R1 "$SYSDIR"
  ${If} ${FileExists} "$WINDIR\Sysnative\rundll32.exe"
    StrCpy $R1 "$WINDIR\Sysnative"
  ${EndIf}
  ${If} ${FileExists} "$R1\desk.cpl"
    Exec '"$R1\rundll32.exe" desk.cpl,InstallScreenSaver $R0'
  ${Else}
    Call SetSaver
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; A first installation offers to choose Nebulo; an update leaves the user's
; choice as it is unless /SETSAVER asks for it.
Function FinishPageShow
  ${If} $previousFolder != ""
  ${AndIf} $chooseSaver != 1
    ${NSD_Uncheck} $mui.FinishPage.Run
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SETSAVER" $R1
  ${IfNot} ${Errors}
    StrCpy $chooseSaver 1
  ${EndIf}
  ReadRegStr $previousFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${FileExists} "$previousFolder\${UNINSTALLER}"
    StrCpy $previousFolder ""
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Push a string, Call, Pop 1 if it holds a blank.
Function HasBlank
  Exch $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${Do}
    StrCpy $R1 $R0 1 $R2
    ${IfThen} $R1 == "" ${|} ${ExitDo} ${|}
    ${IfThen} $R1 == " " ${|} ${ExitDo} ${|}
    IntOp $R2 $R2 + 1
  ${Loop}
  ${If} $R1 == " "
    StrCpy $R0 1
  ${Else}
    StrCpy $R0 0
  ${EndIf}
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Removes the empty folders from `folder` up to `outermost`, the folder the
; setup program made (see MADE_FOLDER_VALUE); stops at the first that is not
; empty, and does nothing unless `outermost` holds `folder`.
!macro RemoveMadeFolders un folder outermost
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $9 "${outermost}"
  StrCpy $8 "${folder}"
  StrLen $7 $9
  StrCpy $6 $8 $7
  ${If} $7 > 0
  ${AndIf} $6 == $9
    ; holds it as a folder, not just as the start of a longer name
    StrCpy $6 $8 1 $7
    ${If} $6 == "\"
      StrCpy $6 ""
    ${EndIf}
    ${If} $6 == ""
      ${Do}
        ClearErrors
        RMDir $8
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        ${IfThen} $8 == $9 ${|} ${ExitDo} ${|}
        ${${un}GetParent} $8 $8
      ${LoopUntil} $8 == ""
    ${EndIf}
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
!macroend

!macro AddFileSize total path
  FileOpen $R1 "${path}" r
  FileSeek $R1 0 END $R2
  FileClose $R1
  IntOp ${total} ${total} + $R2
!macroend

Section
  ; Whether Nebulo (in the earlier folder, if it moves) is the screen saver,
  ; and whether the folder is ours to remove one day.
  StrCpy $R5 0
  StrCpy $R6 ""
  StrCpy $R8 $INSTDIR
  ${DoUntil} $R8 == ""
    ${IfThen} ${FileExists} "$R8\*.*" ${|} ${ExitDo} ${|}
    StrCpy $R6 $R8
    ${GetParent} $R8 $R8
  ${Loop}
  ${If} $R6 == ""
  ${AndIf} $previousFolder == $INSTDIR
    ReadRegStr $R6 HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
  ${EndIf}

  ; An update into another folder: the earlier installation goes first, by
  ; its own uninstaller, run in place (_?=) so that it can be waited for. If
  ; Nebulo was the screen saver, it stays so from the new folder.
  ${If} $previousFolder != ""
  ${AndIf} $previousFolder != $INSTDIR
    Push "$previousFolder\nebulo.scr"
    Call IsCurrentSaver
    Pop $R5
    ReadRegStr $R7 HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
    ExecWait '"$previousFolder\${UNINSTALLER}" /S _?=$previousFolder'
    Delete "$previousFolder\${UNINSTALLER}"
    !insertmacro RemoveMadeFolders "" $previousFolder $R7
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${FILES}\nebulo.scr"
  File "${FILES}\LIESMICH.txt"
  File "${FILES}\README.txt"
  File "${FILES}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  Call SaverPath
  Pop $R0
  Push $R0
  Call HasBlank
  Pop $R1
  ${If} $R1 == 1
    DetailPrint "$(PathWithBlanks)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathWithBlanks)" /SD IDOK
  ${EndIf}
  ${If} $R5 == 1
    Call SetSaver
  ${ElseIf} $chooseSaver == 1
  ${AndIf} ${Silent}
    Call SetSaver
  ${EndIf}

  ; Windows drops a saver outside its system folders from the list in the
  ; settings once another is chosen: this entry chooses Nebulo again.
  !insertmacro DeleteShortcuts
  CreateShortcut "$SMPROGRAMS\$(ShortcutName).lnk" "$SYSDIR\rundll32.exe" \
    "desk.cpl,InstallScreenSaver $R0" "$INSTDIR\nebulo.scr" 0 SW_SHOWNORMAL "" \
    "$(ShortcutDescription)"

  StrCpy $R3 0
  !insertmacro AddFileSize $R3 "$INSTDIR\nebulo.scr"
  !insertmacro AddFileSize $R3 "$INSTDIR\LIESMICH.txt"
  !insertmacro AddFileSize $R3 "$INSTDIR\README.txt"
  !insertmacro AddFileSize $R3 "$INSTDIR\LICENSE.txt"
  !insertmacro AddFileSize $R3 "$INSTDIR\${UNINSTALLER}"
  IntOp $R3 $R3 + 1023
  IntOp $R3 $R3 / 1024

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nebulo.scr"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R3
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}" $R6
SectionEnd

Section "Uninstall"
  ; Before the saver's file goes: its long path is read from the disk.
  Push "$INSTDIR\nebulo.scr"
  Call un.IsCurrentSaver
  Pop $R0
  ${If} $R0 == 1
    Call un.ClearSaver
  ${EndIf}

  !insertmacro DeleteShortcuts
  Delete "$INSTDIR\nebulo.scr"
  Delete "$INSTDIR\LIESMICH.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\${UNINSTALLER}"

  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ; The entry belongs to this folder's installation only.
  ${If} $R2 == $INSTDIR
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  !insertmacro RemoveMadeFolders "un." $INSTDIR $R1
SectionEnd

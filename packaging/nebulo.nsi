; The setup program: installs Nebulo for the current user alone (no
; administrator rights), offers to make it the screen saver the Windows way,
; and leaves an uninstaller that takes away exactly what it put there.
;
; make_setup.py runs this with the files of the release archive in FILES, the
; wizard's pictures in PICTURES, and defines VERSION, ICON, OUTFILE, PYTHON
; and UNFINALIZE. Nothing here depends on the time or the
; machine of the build, so the same sources give the same bytes.
;
; Switches of the setup program (documented in the read-me files):
;   /S          silent; leaves the user's choice of screen saver alone
;   /SETSAVER   makes Nebulo the user's screen saver (also with /S)
;   /D=folder   the folder to install into; last, unquoted, even with blanks
; and of the uninstaller: /S (silent). /S and /D= are NSIS's own and, as in
; every NSIS setup program, case-sensitive.
;
; Exit codes: 0 done, 1 cancelled by the user, 2 failed (SetErrorLevel 2
; before every Abort of ours). Nothing is recorded before every file is in
; place, and the uninstaller keeps its entry until every file is gone.

Unicode true
SetCompressor /SOLID lzma
; File would store each file's time, and with it the time of the build.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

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
; One setup program or uninstaller at a time, of any version that knows it.
!define MUTEX "Nebulo.Setup"
; Set by the setup program for the earlier installation's uninstaller that it
; runs while it holds the mutex.
!define MUTEX_HELD_VARIABLE "NEBULO_SETUP_HOLDS_MUTEX"
!define ERROR_ALREADY_EXISTS 183
!define SPI_SETSCREENSAVEACTIVE 0x0011
!define SPIF_UPDATEINIFILE_SENDCHANGE 3

Name "$(ProductName)"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Nebulo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "$(ProductName) ${VERSION}"
ShowInstDetails show
ShowUninstDetails show


; A table for each language of the wizard. The uninstaller is built from the
; same stub: uninstaller_version.py (UNFINALIZE) gives it its own description.
VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
; The uninstaller's block has no Comments (uninstaller_version.py), which
; leaves room for its longer description.
!macro VersionTable lang product description comments
  VIAddVersionKey /LANG=${lang} "ProductName" "${product}"
  VIAddVersionKey /LANG=${lang} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${lang} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${lang} "FileDescription" "${description}"
  VIAddVersionKey /LANG=${lang} "CompanyName" "${PUBLISHER}"
  VIAddVersionKey /LANG=${lang} "LegalCopyright" "© 2026 ${PUBLISHER}"
  VIAddVersionKey /LANG=${lang} "Comments" "${comments}"
!macroend
!insertmacro VersionTable 1033 "Nebulo Screen Saver" "Nebulo Screen Saver Setup" \
  "Installs the screen saver for the current user, without administrator rights."
!insertmacro VersionTable 1031 "Nebulo Bildschirmschoner" "Nebulo Bildschirmschoner Setup" \
  "Installiert den Bildschirmschoner für den angemeldeten Benutzer, ohne Administratorrechte."
!uninstfinalize '"${PYTHON}" "${UNFINALIZE}" "%1"' = 0
!include "${__FILEDIR__}\signing.nsh" ; the signatures, when make_setup.py signs


!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURES}\wizard-100.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${PICTURES}\header-100.bmp"
!define MUI_CUSTOMFUNCTION_GUIINIT PicturesForTheDpi
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.PicturesForTheDpi
; The product's name makes the German titles long: give them room.
!define MUI_WELCOMEPAGE_TITLE_3LINES
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!define MUI_FINISHPAGE_TITLE_3LINES

Var previousFolder ; the folder of an earlier installation, or ""
Var chooseSaver    ; 1: make Nebulo the screen saver (/SETSAVER)
Var failedPath     ; the file that could not be written or removed
Var previousGone   ; 1: an update into another folder has removed the earlier one

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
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

LangString ProductName ${LANG_GERMAN} "Nebulo Bildschirmschoner"
LangString ProductName ${LANG_ENGLISH} "Nebulo Screen Saver"
LangString WelcomeText ${LANG_GERMAN} "Nebulo ${VERSION} wird für Sie allein installiert, ohne Administratorrechte; danach können Sie es als Bildschirmschoner wählen.$\r$\n$\r$\nKlicken Sie auf Weiter, um fortzufahren."
LangString WelcomeText ${LANG_ENGLISH} "Nebulo ${VERSION} is installed for you alone, without administrator rights; afterwards you can choose it as your screen saver.$\r$\n$\r$\nClick Next to continue."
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
LangString AlreadyRunning ${LANG_GERMAN} "Die Installation oder Deinstallation von Nebulo läuft schon. Beenden Sie sie zuerst."
LangString AlreadyRunning ${LANG_ENGLISH} "Nebulo's setup program or uninstaller is already running. Let it finish first."
LangString ForeignFile ${LANG_GERMAN} "Im Ordner $INSTDIR liegt schon eine Datei $0, die Nebulo nicht installiert hat. Sie bleibt unverändert: wählen Sie einen anderen Ordner."
LangString ForeignFile ${LANG_ENGLISH} "The folder $INSTDIR already holds a file $0 that Nebulo did not install. It stays as it is: choose another folder."
LangString CannotWrite ${LANG_GERMAN} "$failedPath kann nicht geschrieben werden.$\r$\n$\r$\nVermutlich benutzt der laufende Bildschirmschoner oder die Vorschau der Bildschirmschoner-Einstellungen die Datei: schließen Sie beide und klicken Sie auf Wiederholen."
LangString CannotWrite ${LANG_ENGLISH} "$failedPath cannot be written.$\r$\n$\r$\nThe running screen saver or the preview of the screen saver settings is probably using it: close them and click Retry."
LangString CannotRemove ${LANG_GERMAN} "$failedPath kann nicht entfernt werden.$\r$\n$\r$\nVermutlich benutzt der laufende Bildschirmschoner oder die Vorschau der Bildschirmschoner-Einstellungen die Datei: schließen Sie beide und klicken Sie auf Wiederholen."
LangString CannotRemove ${LANG_ENGLISH} "$failedPath cannot be removed.$\r$\n$\r$\nThe running screen saver or the preview of the screen saver settings is probably using it: close them and click Retry."
LangString CannotWriteDetail ${LANG_GERMAN} "$failedPath kann nicht geschrieben werden."
LangString CannotWriteDetail ${LANG_ENGLISH} "$failedPath cannot be written."
LangString CannotRemoveDetail ${LANG_GERMAN} "$failedPath kann nicht entfernt werden."
LangString CannotRemoveDetail ${LANG_ENGLISH} "$failedPath cannot be removed."
LangString CannotRecord ${LANG_GERMAN} "Der Eintrag unter $failedPath kann nicht geschrieben werden."
LangString CannotRecord ${LANG_ENGLISH} "The entry under $failedPath cannot be written."
LangString InstallFailed ${LANG_GERMAN} "Nebulo wurde nicht installiert. Eine frühere Installation bleibt, wie sie war."
LangString InstallFailed ${LANG_ENGLISH} "Nebulo was not installed. An earlier installation stays as it was."
LangString InstallIncomplete ${LANG_GERMAN} "Nebulo wurde in $INSTDIR installiert, aber nicht vollständig eingerichtet: Führen Sie das Installationsprogramm noch einmal aus."
LangString InstallIncomplete ${LANG_ENGLISH} "Nebulo was installed in $INSTDIR but not completely set up: run the setup program again."
LangString UninstallFailed ${LANG_GERMAN} "Nebulo wurde nicht vollständig entfernt. Sein Eintrag in „Apps & Features“ bleibt, damit Sie die Deinstallation wiederholen können."
LangString UninstallFailed ${LANG_ENGLISH} "Nebulo was not removed completely. Its entry in Apps & features stays, so that you can uninstall it again."

; Both languages' names, so that a shortcut made in either is found again.
!macro DeleteShortcuts un
  !insertmacro Remove "${un}" "$SMPROGRAMS\Nebulo als Bildschirmschoner wählen.lnk"
  !insertmacro Remove "${un}" "$SMPROGRAMS\Choose Nebulo as screen saver.lnk"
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

; One setup program or uninstaller at a time: a second says so and ends as
; failed. The earlier installation's uninstaller that the setup program runs
; on an update finds the variable it sets and goes on.
!macro SingleInstance un
  Function ${un}SingleInstance
    ReadEnvStr $0 ${MUTEX_HELD_VARIABLE}
    ${If} $0 == ""
      ; The handle stays open to the end of the process.
      System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${MUTEX}") p .r1 ?e'
      Pop $0
      ${If} $0 = ${ERROR_ALREADY_EXISTS}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(AlreadyRunning)" /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro SingleInstance ""
!insertmacro SingleInstance "un."

; At 150 % and more, pictures drawn for that size replace the 100 % ones
; that MUI has just put in $PLUGINSDIR, so that Windows scales none of them up.
!macro PicturesForTheDpi un
  Function ${un}PicturesForTheDpi
    System::Call 'user32::GetDC(p 0) p .r0'
    System::Call 'gdi32::GetDeviceCaps(p r0, i 88) i .r1' ; LOGPIXELSX
    System::Call 'user32::ReleaseDC(p 0, p r0)'
    ${If} $1 >= 144
      File "/oname=$PLUGINSDIR\modern-header.bmp" "${PICTURES}\header-150.bmp"
      SetBrandingImage /IMGID=1046 /RESIZETOFIT "$PLUGINSDIR\modern-header.bmp"
      !if "${un}" == ""
        File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${PICTURES}\wizard-150.bmp"
      !endif
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro PicturesForTheDpi ""
!insertmacro PicturesForTheDpi "un."

Function .onInit
  SetShellVarContext current
  Call SingleInstance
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
  Call un.SingleInstance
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

; The names of every file the setup program puts into its folder; every
; release so far has installed these and no others.
!macro ForEachFile what
  !insertmacro ${what} nebulo.scr
  !insertmacro ${what} LIESMICH.txt
  !insertmacro ${what} README.txt
  !insertmacro ${what} LICENSE.txt
  !insertmacro ${what} ${UNINSTALLER}
!macroend

; A file of those names is Nebulo's own only where the uninstall entry
; records an installation in this very folder (the files a release installs
; are the same names in every release, so the folder is all the record
; needs). Anywhere else it is the user's, or another program's, and stays.
!macro FirstExisting name
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${name}"
    StrCpy $0 "${name}"
  ${EndIf}
!macroend

; Call, Pop the first such file that is not Nebulo's ("" if none).
Function ForeignFile
  Push $0
  Push $1
  StrCpy $0 ""
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != $INSTDIR
    !insertmacro ForEachFile FirstExisting
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; The directory page lets the user choose another folder at once.
Function DirectoryLeave
  Push $0
  Call ForeignFile
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(ForeignFile)"
    Pop $0
    Abort
  ${EndIf}
  Pop $0
FunctionEnd

Var madeFolder ; see MADE_FOLDER_VALUE

!macro RollBackFile name
  Delete "$INSTDIR\${name}"
  ${If} ${FileExists} "$INSTDIR\${name}"
    DetailPrint "$(CannotRemoveDetail)"
  ${EndIf}
!macroend

; Ends a run that could not finish. A first installation into this folder
; (no entry records it) takes back what it wrote: every file of ours there is
; of this run, since ForeignFile let none be there before. An update leaves
; the earlier installation and its entry as they were. Once an update into
; another folder has removed the earlier installation, entry and all, the
; new one has every file in place: it stays, and is recorded, so that it can
; be set up again or uninstalled.
Function Failed
  ${If} $previousGone == 1
    Call RecordInstallation
    ; Nebulo chosen from the earlier folder stays chosen, as on success.
    ${IfThen} $R5 == 1 ${|} Call SetSaver ${|}
    DetailPrint "$(InstallIncomplete)"
  ${Else}
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != $INSTDIR
      ; Windows removes no folder that is a process's current one.
      SetOutPath "$TEMP"
      !insertmacro ForEachFile RollBackFile
      !insertmacro RemoveMadeFolders "" $INSTDIR $madeFolder
    ${EndIf}
    DetailPrint "$(InstallFailed)"
  ${EndIf}
  SetErrorLevel 2
  Abort
FunctionEnd

Function un.Failed
  DetailPrint "$(UninstallFailed)"
  MessageBox MB_OK|MB_ICONSTOP "$(UninstallFailed)" /SD IDOK
  SetErrorLevel 2
  Abort
FunctionEnd

; After a failed write or delete of $failedPath: Retry goes round again,
; Cancel (and a silent run, which cannot ask) ends the run as failed.
!macro RetryOrFail un message
  DetailPrint "$(${message}Detail)"
  ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${message})" /SD IDCANCEL IDRETRY`
    Call ${un}Failed
  ${EndIf}
!macroend

!macro Install name
  StrCpy $failedPath "$INSTDIR\${name}"
  ${Do}
    ClearErrors
    File "${FILES}\${name}"
    ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}
!macroend

; A file that is not there counts as removed. un: "" or "un.".
!macro Remove un path
  StrCpy $failedPath "${path}"
  ${DoWhile} ${FileExists} "${path}"
    Delete "${path}"
    ${IfNotThen} ${FileExists} "${path}" ${|} ${ExitDo} ${|}
    !insertmacro RetryOrFail "${un}" CannotRemove
  ${Loop}
!macroend

; After registry writes: the error flag of any of them ends the run.
!macro CheckRecorded key
  ${If} ${Errors}
    StrCpy $failedPath "HKCU\${key}"
    DetailPrint "$(CannotRecord)"
    MessageBox MB_OK|MB_ICONSTOP "$(CannotRecord)" /SD IDOK
    Call Failed
  ${EndIf}
!macroend

; Writes the uninstall entry of the installation in $INSTDIR, its size
; counted from the files; the error flag tells whether every value was written.
Function RecordInstallation
  StrCpy $R3 0
  !insertmacro AddFileSize $R3 "$INSTDIR\nebulo.scr"
  !insertmacro AddFileSize $R3 "$INSTDIR\LIESMICH.txt"
  !insertmacro AddFileSize $R3 "$INSTDIR\README.txt"
  !insertmacro AddFileSize $R3 "$INSTDIR\LICENSE.txt"
  !insertmacro AddFileSize $R3 "$INSTDIR\${UNINSTALLER}"
  IntOp $R3 $R3 + 1023
  IntOp $R3 $R3 / 1024

  ClearErrors
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "$(ProductName)"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nebulo.scr"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R3
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}" $madeFolder
FunctionEnd

Section
  ; A file of the same name that is not Nebulo's stops the run before
  ; anything is written. Interactive, the directory page has said so already.
  Call ForeignFile
  Pop $0
  ${If} $0 != ""
    DetailPrint "$(ForeignFile)"
    MessageBox MB_OK|MB_ICONSTOP "$(ForeignFile)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  ; Whether the folder is ours to remove one day.
  StrCpy $madeFolder ""
  StrCpy $R8 $INSTDIR
  ${DoUntil} $R8 == ""
    ${IfThen} ${FileExists} "$R8\*.*" ${|} ${ExitDo} ${|}
    StrCpy $madeFolder $R8
    ${GetParent} $R8 $R8
  ${Loop}
  ${If} $madeFolder == ""
  ${AndIf} $previousFolder == $INSTDIR
    ReadRegStr $madeFolder HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
  ${EndIf}

  ; The saver goes first: it is the file a running saver or the settings'
  ; preview holds, and while it cannot be written nothing else has changed.
  SetOverwrite try
  ClearErrors
  SetOutPath "$INSTDIR"
  ${If} ${Errors}
    StrCpy $failedPath "$INSTDIR"
    DetailPrint "$(CannotWriteDetail)"
    MessageBox MB_OK|MB_ICONSTOP "$(CannotWriteDetail)" /SD IDOK
    Call Failed
  ${EndIf}
  !insertmacro Install nebulo.scr
  !insertmacro Install LIESMICH.txt
  !insertmacro Install README.txt
  !insertmacro Install LICENSE.txt
  StrCpy $failedPath "$INSTDIR\${UNINSTALLER}"
  ${Do}
    ClearErrors
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}

  ; An update into another folder: the earlier installation goes once the
  ; new one is complete, by its own uninstaller, run in place (_?=) so that
  ; it can be waited for. If it cannot finish, this run fails and takes the
  ; new files back, and the earlier installation stays with its entry. If
  ; Nebulo was the screen saver, it stays so from the new folder.
  StrCpy $R5 0
  ${If} $previousFolder != ""
  ${AndIf} $previousFolder != $INSTDIR
    Push "$previousFolder\nebulo.scr"
    Call IsCurrentSaver
    Pop $R5
    ReadRegStr $R7 HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
    System::Call 'kernel32::SetEnvironmentVariableW(w "${MUTEX_HELD_VARIABLE}", w "1")'
    StrCpy $failedPath "$previousFolder\nebulo.scr"
    ${Do}
      StrCpy $R4 ""
      ClearErrors
      ExecWait '"$previousFolder\${UNINSTALLER}" /S _?=$previousFolder' $R4
      ; An uninstaller of an earlier release may say 0 and yet leave the saver.
      ${If} $R4 == 0
      ${AndIfNot} ${Errors}
      ${AndIfNot} ${FileExists} "$previousFolder\nebulo.scr"
        ${ExitDo}
      ${EndIf}
      !insertmacro RetryOrFail "" CannotRemove
    ${Loop}
    StrCpy $previousGone 1
    System::Call 'kernel32::SetEnvironmentVariableW(w "${MUTEX_HELD_VARIABLE}", p 0)'
    ; Run in place, it cannot remove itself.
    !insertmacro Remove "" "$previousFolder\${UNINSTALLER}"
    !insertmacro RemoveMadeFolders "" $previousFolder $R7
  ${EndIf}

  Call SaverPath
  Pop $R0
  Push $R0
  Call HasBlank
  Pop $R1
  ${If} $R1 == 1
    DetailPrint "$(PathWithBlanks)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathWithBlanks)" /SD IDOK
  ${EndIf}
  ClearErrors
  ${If} $R5 == 1
    Call SetSaver
  ${ElseIf} $chooseSaver == 1
  ${AndIf} ${Silent}
    Call SetSaver
  ${EndIf}
  !insertmacro CheckRecorded "${DESKTOP_KEY}"

  ; Windows drops a saver outside its system folders from the list in the
  ; settings once another is chosen: this entry chooses Nebulo again.
  !insertmacro DeleteShortcuts ""
  StrCpy $failedPath "$SMPROGRAMS\$(ShortcutName).lnk"
  ${Do}
    ClearErrors
    CreateShortcut "$SMPROGRAMS\$(ShortcutName).lnk" "$SYSDIR\rundll32.exe" \
      "desk.cpl,InstallScreenSaver $R0" "$INSTDIR\nebulo.scr" 0 SW_SHOWNORMAL "" \
      "$(ShortcutDescription)"
    ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}

  ; Only now, with every file in place, the entry names this installation.
  Call RecordInstallation
  !insertmacro CheckRecorded "${UNINSTALL_KEY}"
SectionEnd

!macro un.RemoveInstalled name
  !insertmacro Remove "un." "$INSTDIR\${name}"
!macroend

Section "Uninstall"
  ; Before the saver's file goes: its long path is read from the disk.
  Push "$INSTDIR\nebulo.scr"
  Call un.IsCurrentSaver
  Pop $R0

  ; The saver first: while a running saver or the settings' preview holds
  ; it, nothing has changed yet. Until every file is gone, the entry, the
  ; Start-menu entry and the uninstaller stay, so that it can be run again.
  !insertmacro un.RemoveInstalled nebulo.scr
  ${If} $R0 == 1
    Call un.ClearSaver
  ${EndIf}
  !insertmacro un.RemoveInstalled LIESMICH.txt
  !insertmacro un.RemoveInstalled README.txt
  !insertmacro un.RemoveInstalled LICENSE.txt
  !insertmacro DeleteShortcuts "un."
  ; Run in place (_?=), the uninstaller cannot remove itself: whoever ran it
  ; so removes it, as the setup program does on an update.
  ${If} $EXEDIR != $INSTDIR
    !insertmacro un.RemoveInstalled ${UNINSTALLER}
  ${EndIf}

  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "${MADE_FOLDER_VALUE}"
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ; The entry belongs to this folder's installation only.
  ${If} $R2 == $INSTDIR
    ClearErrors
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${If} ${Errors}
      StrCpy $failedPath "HKCU\${UNINSTALL_KEY}"
      DetailPrint "$(CannotRemoveDetail)"
      Call un.Failed
    ${EndIf}
  ${EndIf}
  !insertmacro RemoveMadeFolders "un." $INSTDIR $R1
SectionEnd

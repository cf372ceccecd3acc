; The setup program: installs Nebulo for the current user alone (no
; administrator rights), offers to make it the screen saver the Windows way,
; and leaves an uninstaller that takes away exactly what it put there.
;
; make_setup.py runs this with the files of the release archive in FILES, the
; wizard's pictures in PICTURES, and defines VERSION, ICON, OUTFILE, PYTHON,
; UNFINALIZE and the archive files' sizes (SIZE_scr, SIZE_liesmich,
; SIZE_readme, SIZE_license). Nothing here depends on the time or the
; machine of the build, so the same sources give the same bytes.
;
; Switches of the setup program (documented in packaging/README.md):
;   /S          silent; leaves the user's choice of screen saver alone
;   /SETSAVER   makes Nebulo the user's screen saver (also with /S)
;   /D=folder   the folder to install into; last, unquoted, even with blanks
;   /?          shows the switches
; and of the uninstaller: /S (silent), /?. /S and /D= are NSIS's own and, as
; in every NSIS setup program, case-sensitive. Any other switch ends the run
; with EXIT_INVALID.
;
; Every file is written into a folder of this run's own beside its target
; and renamed into place, the earlier file renamed aside first, so that no
; torn file can remain and a failed run can put the earlier files back.
; Nothing is recorded before every file is in place, and the uninstaller
; keeps its entry until every file is gone.

Unicode true
SetCompressor /SOLID lzma
; File would store each file's time, and with it the time of the build.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define PUBLISHER "Nebulo"
!define UNINSTALL_KEYS "Software\Microsoft\Windows\CurrentVersion\Uninstall"
; The entry's key: the first name, or the second where another program has
; taken the first (winget's identifier, which no other program takes).
!define KEY_NAME "Nebulo"
!define SECOND_KEY_NAME "Nebulo.ScreenSaver"
; The value that makes an entry Nebulo's: only this setup program writes it,
; with this text. An entry without it is another program's, whatever its key.
!define MARK_VALUE "NebuloSetup"
!define MARK "Nebulo screen saver {6B1D2F0E-7C43-4E0A-9A55-3E8F1C2D4B67}"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SAVER_VALUE "SCRNSAVE.EXE"
!define ACTIVE_VALUE "ScreenSaveActive"
!define UNINSTALLER "uninstall.exe"
; Our own value in the uninstall key: the outermost folder of the install
; location that the setup program made (the location itself, or a parent it
; made on the way), "" when the location was there before. The uninstaller
; removes the folders up to that one, each only when empty.
!define MADE_FOLDER_VALUE "NebuloMadeFolder"
; The user's screen saver before the setup program made Nebulo the screen
; saver (the value and ScreenSaveActive), which the uninstaller restores.
!define EARLIER_SAVER_VALUE "NebuloEarlierSaver"
!define EARLIER_ACTIVE_VALUE "NebuloEarlierSaverActive"
; One setup program or uninstaller at a time, of any version that knows it.
!define MUTEX "Nebulo.Setup"
; Set by the setup program for the earlier installation's uninstaller that it
; runs while it holds the mutex.
!define MUTEX_HELD_VARIABLE "NEBULO_SETUP_HOLDS_MUTEX"
; The folder of this run's own beside the files: the new files are written
; there and the earlier ones wait there until the run has succeeded.
!define STAGE_PREFIX ".nebulo-setup-"
!define ERROR_ALREADY_EXISTS 183
!define SPI_SETSCREENSAVEACTIVE 0x0011
!define SPIF_UPDATEINIFILE_SENDCHANGE 3

; Exit codes, the same for the setup program and the uninstaller run in place
; (make_manifests.py maps them for winget).
!define EXIT_CANCELLED 1  ; the user quit the wizard (NSIS's own code)
!define EXIT_FAILED 2     ; any other failure (also NSIS's own, e.g. a damaged download)
!define EXIT_IN_USE 3     ; a file held open, e.g. by the running saver
!define EXIT_RUNNING 4    ; another setup program or uninstaller is running
!define EXIT_NO_SPACE 5   ; not enough space on the drive
!define EXIT_INVALID 6    ; an unknown switch or a /D= that names no usable folder
!define EXIT_NOT_OURS 7   ; files or an entry that are not Nebulo's

Name "$(ProductName)"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Nebulo"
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
Var folderGiven    ; 1: the command line has /D=
Var givenFolder    ; what follows /D=
Var entryKey       ; Nebulo's entry: the key with the mark, or a name still free
Var failedPath     ; the file that could not be written or removed
Var failedError    ; its Windows error code, 0 where none is known
Var failedText     ; the system's own words for it
Var failedHint     ; what the user can do about it
Var failedCode     ; the exit code it ends the run with
Var previousGone   ; 1: an update into another folder has removed the earlier one
Var madeFolder     ; see MADE_FOLDER_VALUE
Var stage          ; this run's folder beside the files, "" until made
Var uninstallerBytes
Var shortcutMade   ; 1: this run made the Start-menu entry
Var entryWritten   ; 1: this run has written the entry
Var entryExisted   ; 1: the entry was there before; its changing values:
Var savedName
Var savedVersion
Var savedSize
Var saverChanged   ; 1: this run has changed the user's screen saver from:
Var savedSaver
Var savedActive
Var spaceDrive     ; for the message on a full drive
Var spaceNeeded
Var spaceFree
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
LangString CannotWrite ${LANG_GERMAN} "$failedPath kann nicht geschrieben werden.$\r$\n$\r$\n$failedText$\r$\n$\r$\n$failedHint"
LangString CannotWrite ${LANG_ENGLISH} "$failedPath cannot be written.$\r$\n$\r$\n$failedText$\r$\n$\r$\n$failedHint"
LangString CannotRemove ${LANG_GERMAN} "$failedPath kann nicht entfernt werden.$\r$\n$\r$\n$failedText$\r$\n$\r$\n$failedHint"
LangString CannotRemove ${LANG_ENGLISH} "$failedPath cannot be removed.$\r$\n$\r$\n$failedText$\r$\n$\r$\n$failedHint"
LangString CannotWriteDetail ${LANG_GERMAN} "$failedPath kann nicht geschrieben werden: $failedText"
LangString CannotWriteDetail ${LANG_ENGLISH} "$failedPath cannot be written: $failedText"
LangString CannotRemoveDetail ${LANG_GERMAN} "$failedPath kann nicht entfernt werden: $failedText"
LangString CannotRemoveDetail ${LANG_ENGLISH} "$failedPath cannot be removed: $failedText"
LangString HintInUse ${LANG_GERMAN} "Vermutlich benutzt der laufende Bildschirmschoner oder die Vorschau der Bildschirmschoner-Einstellungen die Datei: schließen Sie beide und klicken Sie auf Wiederholen."
LangString HintInUse ${LANG_ENGLISH} "The running screen saver or the preview of the screen saver settings is probably using it: close them and click Retry."
LangString HintDiskFull ${LANG_GERMAN} "Schaffen Sie Platz auf dem Laufwerk und klicken Sie auf Wiederholen."
LangString HintDiskFull ${LANG_ENGLISH} "Make room on the drive and click Retry."
LangString HintOther ${LANG_GERMAN} "Klicken Sie auf Wiederholen, sobald das behoben ist, oder auf Abbrechen."
LangString HintOther ${LANG_ENGLISH} "Click Retry once that is mended, or Cancel."
LangString NotEnoughSpace ${LANG_GERMAN} "Auf $spaceDrive ist nicht genug Platz für Nebulo: es braucht $spaceNeeded KB, frei sind $spaceFree KB.$\r$\n$\r$\nSchaffen Sie Platz auf dem Laufwerk und klicken Sie auf Wiederholen."
LangString NotEnoughSpace ${LANG_ENGLISH} "There is not enough space for Nebulo on $spaceDrive: it needs $spaceNeeded KB, and $spaceFree KB are free.$\r$\n$\r$\nMake room on the drive and click Retry."
LangString CannotRecord ${LANG_GERMAN} "Der Eintrag unter $failedPath kann nicht geschrieben werden."
LangString CannotRecord ${LANG_ENGLISH} "The entry under $failedPath cannot be written."
LangString InstallFailed ${LANG_GERMAN} "Nebulo wurde nicht installiert. Eine frühere Installation bleibt, wie sie war."
LangString InstallFailed ${LANG_ENGLISH} "Nebulo was not installed. An earlier installation stays as it was."
LangString InstallIncomplete ${LANG_GERMAN} "Nebulo wurde in $INSTDIR installiert, aber nicht vollständig eingerichtet: Führen Sie das Installationsprogramm noch einmal aus."
LangString InstallIncomplete ${LANG_ENGLISH} "Nebulo was installed in $INSTDIR but not completely set up: run the setup program again."
LangString UninstallFailed ${LANG_GERMAN} "Nebulo wurde nicht vollständig entfernt. Sein Eintrag in „Apps & Features“ bleibt, damit Sie die Deinstallation wiederholen können."
LangString UninstallFailed ${LANG_ENGLISH} "Nebulo was not removed completely. Its entry in Apps & features stays, so that you can uninstall it again."
LangString NotThisInstallation ${LANG_GERMAN} "In $INSTDIR ist laut „Apps & Features“ kein Nebulo installiert. Dieses Deinstallationsprogramm entfernt dort nichts."
LangString NotThisInstallation ${LANG_ENGLISH} "Apps & features records no installation of Nebulo in $INSTDIR. This uninstaller removes nothing there."
LangString OtherEntries ${LANG_GERMAN} "Andere Programme benutzen in „Apps & Features“ schon die Namen ${KEY_NAME} und ${SECOND_KEY_NAME}. Nebulo wurde nicht installiert."
LangString OtherEntries ${LANG_ENGLISH} "Other programs already use the names ${KEY_NAME} and ${SECOND_KEY_NAME} in Apps & features. Nebulo was not installed."
LangString InvalidFolder ${LANG_GERMAN} "/D=$givenFolder nennt keinen Ordner, in den Nebulo installiert werden kann. Geben Sie einen vollständigen Pfad an, der weder ein Laufwerk selbst noch eine Datei ist, als letzten Schalter und ohne Anführungszeichen, auch mit Leerzeichen:$\r$\n$\r$\n/D=C:\Meine Programme\Nebulo"
LangString InvalidFolder ${LANG_ENGLISH} "/D=$givenFolder names no folder Nebulo can be installed into. Give a full path that is neither a drive itself nor a file, as the last switch and without quotes, even with blanks:$\r$\n$\r$\n/D=C:\My Programs\Nebulo"
LangString UnknownSwitch ${LANG_GERMAN} "Unbekannter Schalter: $R5"
LangString UnknownSwitch ${LANG_ENGLISH} "Unknown switch: $R5"
LangString Switches ${LANG_GERMAN} "Schalter des Installationsprogramms:$\r$\n$\r$\n/S  still; der Bildschirmschoner bleibt, wie er ist$\r$\n/SETSAVER  macht Nebulo zum Bildschirmschoner$\r$\n/D=Ordner  der Ordner, in den installiert wird (als letzter Schalter, ohne Anführungszeichen, auch mit Leerzeichen)$\r$\n$\r$\n/S und /D= sind großzuschreiben."
LangString Switches ${LANG_ENGLISH} "Switches of the setup program:$\r$\n$\r$\n/S  silent; the screen saver stays as it is$\r$\n/SETSAVER  makes Nebulo the screen saver$\r$\n/D=folder  the folder to install into (the last switch, without quotes, even with blanks)$\r$\n$\r$\n/S and /D= are written in capitals."
LangString UnSwitches ${LANG_GERMAN} "Schalter des Deinstallationsprogramms:$\r$\n$\r$\n/S  still, ohne Fragen$\r$\n_?=Ordner  läuft in seinem Ordner selbst und wartet bis zum Ende (als letzter Schalter)"
LangString UnSwitches ${LANG_ENGLISH} "Switches of the uninstaller:$\r$\n$\r$\n/S  silent$\r$\n_?=folder  runs in its own folder and waits to the end (the last switch)"
LangString ExitCodes ${LANG_GERMAN} "Exit-Codes: 0 fertig, 1 abgebrochen, 2 fehlgeschlagen, 3 eine Datei ist in Gebrauch, 4 eine andere Installation läuft, 5 nicht genug Platz, 6 ungültiger Schalter oder Ordner, 7 Dateien oder ein Eintrag, die nicht von Nebulo sind."
LangString ExitCodes ${LANG_ENGLISH} "Exit codes: 0 done, 1 cancelled, 2 failed, 3 a file in use, 4 another setup running, 5 not enough space, 6 invalid switch or folder, 7 files or an entry that are not Nebulo's."

;  ${If} ${IsFolder} path: a folder, a drive's root among them (whose
; "path\*.*" finds nothing when it is empty).
!macro _IsFolder _a _b _t _f
  !insertmacro _LOGICLIB_TEMP
  System::Call 'kernel32::GetFileAttributesW(w "${_b}\") i .s'
  Pop $_LOGICLIB_TEMP
  ; -1: nothing there
  IntCmp $_LOGICLIB_TEMP -1 0 +2 +2
    StrCpy $_LOGICLIB_TEMP 0
  IntOp $_LOGICLIB_TEMP $_LOGICLIB_TEMP & 0x10 ; FILE_ATTRIBUTE_DIRECTORY
  !insertmacro _!= $_LOGICLIB_TEMP 0 `${_t}` `${_f}`
!macroend
!define IsFolder `"" IsFolder`

!macro PathFunctions un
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

  ; Push a path, Call, Pop it full (no "/", "..", relative part), long and
  ; without a trailing backslash: two names of one folder then compare
  ; equal with ==, which ignores case as Windows does.
  Function ${un}Canonical
    Exch $R0
    Push $R1
    Push $R2
    ${If} $R0 != ""
      System::Call 'kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
      ${If} $R2 U> 0
      ${AndIf} $R2 U< ${NSIS_MAX_STRLEN}
        StrCpy $R0 $R1
      ${EndIf}
      Push $R0
      Call ${un}LongPath
      Pop $R0
      StrCpy $R1 $R0 1 -1
      ${IfThen} $R1 == "\" ${|} StrCpy $R0 $R0 -1 ${|}
    ${EndIf}
    Pop $R2
    Pop $R1
    Exch $R0
  FunctionEnd

  ; Push two paths, Call, Pop 1 if they name the same folder.
  Function ${un}SameFolder
    Exch $R0
    Exch
    Exch $R1
    ${If} $R0 == ""
    ${OrIf} $R1 == ""
      StrCpy $R0 0
    ${Else}
      Push $R0
      Call ${un}Canonical
      Pop $R0
      Push $R1
      Call ${un}Canonical
      Pop $R1
      ${If} $R0 == $R1
        StrCpy $R0 1
      ${Else}
        StrCpy $R0 0
      ${EndIf}
    ${EndIf}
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

  ; From $failedError, a Windows error code: $failedText, the system's own
  ; words for it in the user's language where Windows has them (FormatMessage),
  ; $failedHint, and $failedCode, the exit code a run ends with for it.
  Function ${un}Explain
    Push $R0
    Push $R1
    StrCpy $failedText ""
    ${If} $failedError <> 0
      System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i $failedError, i $LANGUAGE, w .R0, i ${NSIS_MAX_STRLEN}, p 0) i .R1'
      ${If} $R1 = 0
        System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i $failedError, i 0, w .R0, i ${NSIS_MAX_STRLEN}, p 0) i .R1'
      ${EndIf}
      ${If} $R1 <> 0
        ; without its line break at the end
        ${Do}
          StrCpy $R1 $R0 1 -1
          ${If} $R1 == "$\r"
          ${OrIf} $R1 == "$\n"
          ${OrIf} $R1 == " "
            StrCpy $R0 $R0 -1
          ${Else}
            ${ExitDo}
          ${EndIf}
        ${Loop}
        StrCpy $failedText $R0
      ${Else}
        StrCpy $failedText "Windows error $failedError"
      ${EndIf}
    ${EndIf}
    ${If} $failedError = 32     ; ERROR_SHARING_VIOLATION
    ${OrIf} $failedError = 33   ; ERROR_LOCK_VIOLATION
      StrCpy $failedHint "$(HintInUse)"
      StrCpy $failedCode ${EXIT_IN_USE}
    ${ElseIf} $failedError = 112  ; ERROR_DISK_FULL
    ${OrIf} $failedError = 39     ; ERROR_HANDLE_DISK_FULL
    ${OrIf} $failedError = 1295   ; ERROR_DISK_QUOTA_EXCEEDED
      StrCpy $failedHint "$(HintDiskFull)"
      StrCpy $failedCode ${EXIT_NO_SPACE}
    ${Else}
      StrCpy $failedHint "$(HintOther)"
      StrCpy $failedCode ${EXIT_FAILED}
    ${EndIf}
    Pop $R1
    Pop $R0
  FunctionEnd

  !if "${un}" == ""
  ; Push a key under HKCU, Call, Pop 1 if it exists.
  Function ${un}KeyExists
    Exch $R0
    Push $R1
    System::Call 'advapi32::RegOpenKeyExW(p 0x80000001, w R0, i 0, i 0x20019, *p .R1) i .R0'
    ${If} $R0 = 0
      System::Call 'advapi32::RegCloseKey(p R1)'
      StrCpy $R0 1
    ${Else}
      StrCpy $R0 0
    ${EndIf}
    Pop $R1
    Exch $R0
  FunctionEnd
  !endif

  ; Push a Start-menu entry, Call, Pop 1 if it is one of Nebulo's that
  ; chooses a saver in the folder $R9 (its arguments name the saver).
  Function ${un}ShortcutChoosesFrom
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    StrCpy $R4 0
    ${If} ${FileExists} $R0
      ; CLSID_ShellLink, IID_IShellLinkW, IID_IPersistFile
      System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .R1) i .R2'
      ${If} $R2 = 0
        System::Call '$R1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .R2) i .R3'
        ${If} $R3 = 0
          System::Call '$R2->5(w R0, i 0) i .R3' ; IPersistFile::Load
          ${If} $R3 = 0
            System::Call '$R1->10(w .R3, i ${NSIS_MAX_STRLEN}) i' ; IShellLinkW::GetArguments
            StrCpy $R0 $R3 28
            ${If} $R0 == "desk.cpl,InstallScreenSaver "
              StrCpy $R3 $R3 "" 28
              ${${un}GetParent} $R3 $R3
              Push $R3
              Push $R9
              Call ${un}SameFolder
              Pop $R4
            ${EndIf}
          ${EndIf}
          System::Call '$R2->2()'
        ${EndIf}
        System::Call '$R1->2()'
      ${EndIf}
    ${EndIf}
    StrCpy $R0 $R4
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
  FunctionEnd

  ; Push the token that ends the switches and takes the rest of the line
  ; (" /D=" for the setup program, " _?=" for the uninstaller), Call: sets
  ; $chooseSaver, $folderGiven and $givenFolder. An unknown switch ends the
  ; run with EXIT_INVALID, /? shows the switches and ends it.
  !if "${un}" == ""
    !define /redef SWITCHES Switches
  !else
    !define /redef SWITCHES UnSwitches
  !endif
  Function ${un}CheckSwitches
    Exch $R6
    ; The process's own command line: NSIS cuts /D= and _?= off $CMDLINE.
    System::Call 'kernel32::GetCommandLineW() w .R0'
    ; without the program's name, quoted or up to the first blank
    StrCpy $R1 $R0 1
    StrCpy $R4 " "
    StrCpy $R2 0
    ${If} $R1 == '"'
      StrCpy $R4 '"'
      StrCpy $R2 1
    ${EndIf}
    ${Do}
      StrCpy $R1 $R0 1 $R2
      ${IfThen} $R1 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $R1 == $R4 ${|} ${ExitDo} ${|}
      IntOp $R2 $R2 + 1
    ${Loop}
    ${IfThen} $R4 == '"' ${|} IntOp $R2 $R2 + 1 ${|}
    StrCpy $R0 $R0 "" $R2
    StrCpy $R0 " $R0"
    StrCpy $folderGiven 0
    StrLen $R2 $R0
    StrCpy $R1 0
    ${DoWhile} $R1 < $R2
      StrCpy $R3 $R0 4 $R1
      ${If} $R3 S== $R6
        IntOp $R4 $R1 + 4
        StrCpy $givenFolder $R0 "" $R4
        StrCpy $folderGiven 1
        StrCpy $R0 $R0 $R1
        ${ExitDo}
      ${EndIf}
      IntOp $R1 $R1 + 1
    ${Loop}
    StrCpy $R1 0
    StrCpy $R5 ""
    ${Do}
      StrCpy $R3 $R0 1 $R1
      ${If} $R3 == " "
      ${OrIf} $R3 == "$\t"
      ${OrIf} $R3 == ""
        ${If} $R5 S== "/S"
        ${OrIf} $R5 == ""
        !if "${un}" == ""
        ${ElseIf} $R5 == "/SETSAVER"
          StrCpy $chooseSaver 1
        !endif
        ${ElseIf} $R5 == "/?"
          MessageBox MB_OK|MB_ICONINFORMATION "$(${SWITCHES})$\r$\n$\r$\n$(ExitCodes)"
          SetErrorLevel 0
          Quit
        ${Else}
          MessageBox MB_OK|MB_ICONSTOP "$(UnknownSwitch)$\r$\n$\r$\n$(${SWITCHES})" /SD IDOK
          SetErrorLevel ${EXIT_INVALID}
          Quit
        ${EndIf}
        StrCpy $R5 ""
        ${IfThen} $R3 == "" ${|} ${ExitDo} ${|}
      ${Else}
        StrCpy $R5 "$R5$R3"
      ${EndIf}
      IntOp $R1 $R1 + 1
    ${Loop}
    Pop $R6
  FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

; What choosing "(None)" in the screen saver settings does.
Function un.ClearSaver
  DeleteRegValue HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 0, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
FunctionEnd

; With Nebulo still the choice: the saver the user had before the setup
; program chose Nebulo, if its file is still there, else "(None)". A saver
; in the system folder is looked for in the real one, not in the 32-bit
; programs' copy that a 32-bit program sees there.
Function un.RestoreEarlierSaver
  ReadRegStr $R3 HKCU $entryKey "${EARLIER_SAVER_VALUE}"
  ReadRegStr $R4 HKCU $entryKey "${EARLIER_ACTIVE_VALUE}"
  StrCpy $R5 0
  ${If} $R3 != ""
    ${DisableX64FSRedirection}
    ${IfThen} ${FileExists} $R3 ${|} StrCpy $R5 1 ${|}
    ${EnableX64FSRedirection}
  ${EndIf}
  ${If} $R5 == 1
    WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $R3
    ${IfThen} $R4 != "1" ${|} StrCpy $R4 0 ${|}
    System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i R4, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
  ${Else}
    Call un.ClearSaver
  ${EndIf}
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

; Before the setup program makes Nebulo the screen saver: the user's choice
; until then goes beside the entry, for the uninstaller to restore. Once
; Nebulo is the choice, what was recorded stays. The error flag tells
; whether the values were written (a value not there sets it when read).
Function RememberEarlierSaver
  Push $R0
  Push $R1
  Push "$INSTDIR\nebulo.scr"
  Call IsCurrentSaver
  Pop $R0
  ${If} $R0 != 1
    ReadRegStr $R0 HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
    ReadRegStr $R1 HKCU "${DESKTOP_KEY}" "${ACTIVE_VALUE}"
    ClearErrors
    WriteRegStr HKCU $entryKey "${EARLIER_SAVER_VALUE}" $R0
    WriteRegStr HKCU $entryKey "${EARLIER_ACTIVE_VALUE}" $R1
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; What choosing a saver in the screen saver settings does, without them.
; The error flag tells whether every value was written.
Function SetSaver
  Push $R0
  ${If} $saverChanged != 1
    ReadRegStr $savedSaver HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
    ReadRegStr $savedActive HKCU "${DESKTOP_KEY}" "${ACTIVE_VALUE}"
    StrCpy $saverChanged 1
  ${EndIf}
  ClearErrors
  Call RememberEarlierSaver
  Call SaverPath
  Pop $R0
  WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $R0
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
  Pop $R0
FunctionEnd

; The rundll32 that both the finish page and the Start-menu entry run: the
; system's native one, which loads the native desk.cpl, as the shell's own
; "Install" of a .scr does. On 64-bit Windows this 32-bit program sees
; SysWOW64 under $SYSDIR and reaches the native folder as Sysnative.
Function NativeSystemFolder
  Push $R0
  StrCpy $R0 "$SYSDIR"
  ${IfThen} ${FileExists} "$WINDIR\Sysnative\rundll32.exe" ${|} StrCpy $R0 "$WINDIR\Sysnative" ${|}
  Exch $R0
FunctionEnd

; The finish page's choice: the shell's own "Install" of a screen saver,
; which selects it and opens the screen saver settings. Where there is no
; desk.cpl (Server Core and the like), the value is written as the settings
; would write it.
Function ChooseSaverTheWindowsWay
  Push $R0
  Push $R1
  Call SaverPath
  Pop $R0
  Call NativeSystemFolder
  Pop $R1
  ${If} ${FileExists} "$R1\desk.cpl"
    Call RememberEarlierSaver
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

; One setup program or uninstaller at a time: a second says so and ends with
; EXIT_RUNNING. The earlier installation's uninstaller that the setup
; program runs on an update finds the variable it sets and goes on.
!macro SingleInstance un
  Function ${un}SingleInstance
    ReadEnvStr $0 ${MUTEX_HELD_VARIABLE}
    ${If} $0 == ""
      ; The handle stays open to the end of the process.
      System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${MUTEX}") p .r1 ?e'
      Pop $0
      ${If} $0 = ${ERROR_ALREADY_EXISTS}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(AlreadyRunning)" /SD IDOK
        SetErrorLevel ${EXIT_RUNNING}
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

; Push a key, Call, Pop 1 if it is the entry of 2.0.0.101, the release
; before the mark: it has the value NebuloMadeFolder, which only Nebulo
; writes, beside the publisher and the uninstaller that release wrote. An
; update writes the mark.
Function EarlierReleasesEntry
  Exch $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ClearErrors
  ReadRegStr $R1 HKCU $R0 "${MADE_FOLDER_VALUE}"
  ${IfNot} ${Errors}
    ReadRegStr $R1 HKCU $R0 "Publisher"
    ${If} $R1 S== "${PUBLISHER}"
      ReadRegStr $R1 HKCU $R0 "InstallLocation"
      ReadRegStr $R0 HKCU $R0 "UninstallString"
      ${If} $R1 != ""
      ${AndIf} $R0 S== '"$R1\${UNINSTALLER}"'
        StrCpy $R2 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  StrCpy $R0 $R2
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Nebulo's entry: the key that carries the mark (or an earlier release's
; entry, which has none), else the first name that
; no program uses yet ("" if both are another program's). Another
; program's entry is never read, written or removed.
Function FindEntry
  Push $0
  Push $1
  StrCpy $entryKey ""
  ReadRegStr $0 HKCU "${UNINSTALL_KEYS}\${KEY_NAME}" "${MARK_VALUE}"
  ReadRegStr $1 HKCU "${UNINSTALL_KEYS}\${SECOND_KEY_NAME}" "${MARK_VALUE}"
  ${If} $0 S== "${MARK}"
    StrCpy $entryKey "${UNINSTALL_KEYS}\${KEY_NAME}"
  ${ElseIf} $1 S== "${MARK}"
    StrCpy $entryKey "${UNINSTALL_KEYS}\${SECOND_KEY_NAME}"
  ${Else}
    Push "${UNINSTALL_KEYS}\${KEY_NAME}"
    Call EarlierReleasesEntry
    Pop $0
    Push "${UNINSTALL_KEYS}\${KEY_NAME}"
    Call KeyExists
    Pop $1
    ${If} $0 == 1
      StrCpy $entryKey "${UNINSTALL_KEYS}\${KEY_NAME}"
    ${ElseIf} $1 == 0
      StrCpy $entryKey "${UNINSTALL_KEYS}\${KEY_NAME}"
    ${Else}
      Push "${UNINSTALL_KEYS}\${SECOND_KEY_NAME}"
      Call KeyExists
      Pop $1
      ${IfThen} $1 == 0 ${|} StrCpy $entryKey "${UNINSTALL_KEYS}\${SECOND_KEY_NAME}" ${|}
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The uninstaller's entry: the one with the mark that records the folder it
; runs for ("" if none does).
!macro EntryFor name
  ${If} $entryKey == ""
    ReadRegStr $0 HKCU "${UNINSTALL_KEYS}\${name}" "${MARK_VALUE}"
    ReadRegStr $1 HKCU "${UNINSTALL_KEYS}\${name}" "InstallLocation"
    ${If} $0 S== "${MARK}"
      Push $1
      Push $INSTDIR
      Call un.SameFolder
      Pop $0
      ${IfThen} $0 == 1 ${|} StrCpy $entryKey "${UNINSTALL_KEYS}\${name}" ${|}
    ${EndIf}
  ${EndIf}
!macroend

Function un.FindEntry
  Push $0
  Push $1
  StrCpy $entryKey ""
  !insertmacro EntryFor "${KEY_NAME}"
  !insertmacro EntryFor "${SECOND_KEY_NAME}"
  Pop $1
  Pop $0
FunctionEnd

; The names of every file the setup program puts into its folder, each with
; a short name for its variables and its size in bytes; every release so far
; has installed these and no others. The uninstaller, the fifth, is written
; by the setup program itself.
!macro ForEachArchiveFile what
  !insertmacro ${what} nebulo.scr scr ${SIZE_scr}
  !insertmacro ${what} LIESMICH.txt liesmich ${SIZE_liesmich}
  !insertmacro ${what} README.txt readme ${SIZE_readme}
  !insertmacro ${what} LICENSE.txt license ${SIZE_license}
!macroend
!macro ForEachFile what
  !insertmacro ForEachArchiveFile ${what}
  !insertmacro ${what} ${UNINSTALLER} uninstaller $uninstallerBytes
!macroend

; 1: this run has put its own file of that name in place.
!macro DeclarePlaced name id size
  Var placed_${id}
!macroend
!insertmacro ForEachFile DeclarePlaced

; A /D= folder is taken when it is a full path (a drive or a share), has
; none of the characters that no name has (a quote among them), is not the
; root of its drive and is not a file. Anything else ends the run with
; EXIT_INVALID before anything is written: NSIS itself would install into
; the default folder instead.
Function CheckGivenFolder
  Push $0
  Push $1
  Push $2
  StrCpy $0 1
  StrCpy $1 $givenFolder 1 1
  StrCpy $2 $givenFolder 1 2
  ${If} $1 == ":"
    ${If} $2 != "\"
    ${AndIf} $2 != "/"
      StrCpy $0 0
    ${EndIf}
  ${Else}
    StrCpy $1 $givenFolder 2
    ${IfThen} $1 != "\\" ${|} StrCpy $0 0 ${|}
  ${EndIf}
  StrCpy $1 2
  ${Do}
    StrCpy $2 $givenFolder 1 $1
    ${IfThen} $2 == "" ${|} ${ExitDo} ${|}
    ${If} $2 == '"'
    ${OrIf} $2 == "*"
    ${OrIf} $2 == "?"
    ${OrIf} $2 == "<"
    ${OrIf} $2 == ">"
    ${OrIf} $2 == "|"
    ${OrIf} $2 == ":"
      StrCpy $0 0
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ${If} $0 == 1
    Push $givenFolder
    Call Canonical
    Pop $1
    System::Call 'shlwapi::PathIsRootW(w "$1\") i .r2'
    ${IfThen} $2 <> 0 ${|} StrCpy $0 0 ${|}
    ${If} ${FileExists} $1
    ${AndIfNot} ${IsFolder} $1
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
  ${If} $0 == 0
    MessageBox MB_OK|MB_ICONSTOP "$(InvalidFolder)" /SD IDOK
    SetErrorLevel ${EXIT_INVALID}
    Quit
  ${EndIf}
  StrCpy $INSTDIR $1
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

!macro AddKilobytes name id size
  IntOp $1 ${size} + 1023
  IntOp $1 $1 / 1024
  IntOp $0 $0 + $1
!macroend

; The uninstaller as this run will write it, measured once, so that the
; directory page's "Space required" and the check before writing count it.
Function MeasureUninstaller
  InitPluginsDir
  StrCpy $uninstallerBytes 1048576 ; where it cannot be measured: more than it is
  ClearErrors
  WriteUninstaller "$PLUGINSDIR\${UNINSTALLER}"
  ${IfNot} ${Errors}
    FileOpen $0 "$PLUGINSDIR\${UNINSTALLER}" r
    ${IfNot} ${Errors}
      FileSeek $0 0 END $uninstallerBytes
      FileClose $0
    ${EndIf}
  ${EndIf}
  Delete "$PLUGINSDIR\${UNINSTALLER}"
  StrCpy $0 0
  !insertmacro ForEachFile AddKilobytes
  SectionSetSize 0 $0
FunctionEnd


; $R1: the drive's cluster, $R2 one less, $R8 the sum.
!macro AddClusters name id size
  IntOp $R3 ${size} + $R2
  IntOp $R3 $R3 / $R1
  IntOp $R3 $R3 * $R1
  IntOp $R8 $R8 + $R3
!macroend

; Call, Pop 1 if the drive of $INSTDIR has room for everything this run
; writes there at once: every new file (each in whole clusters) beside the
; earlier ones, this run's folder and the folders it makes. Sets
; $spaceDrive, $spaceNeeded and $spaceFree (KB) for the message.
Function CheckSpace
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  StrCpy $R0 $INSTDIR
  ${DoUntil} $R0 == ""
    ${IfThen} ${IsFolder} $R0 ${|} ${ExitDo} ${|}
    ${GetParent} $R0 $R0
  ${Loop}
  StrCpy $spaceDrive $R0
  System::Call 'kernel32::GetVolumePathNameW(w R0, w .R4, i ${NSIS_MAX_STRLEN}) i .R5'
  ${IfThen} $R5 <> 0 ${|} StrCpy $spaceDrive $R4 ${|}
  System::Call 'kernel32::GetDiskFreeSpaceW(w R4, *i .R6, *i .R7, *i .R3, *i .R3) i .R5'
  IntOp $R1 $R6 * $R7
  ${If} $R5 = 0
  ${OrIf} $R1 <= 0
    StrCpy $R1 4096
  ${EndIf}
  IntOp $R2 $R1 - 1
  StrCpy $R8 0
  !insertmacro ForEachFile AddClusters
  IntOp $R3 $R1 * 4
  IntOp $R8 $R8 + $R3
  IntOp $spaceNeeded $R8 + 1023
  IntOp $spaceNeeded $spaceNeeded / 1024
  System::Call 'kernel32::GetDiskFreeSpaceExW(w R0, *l .R6, *l .R3, *l .R3) i .R5'
  ${If} $R5 = 0
    ; the drive does not say: the writes will tell
    StrCpy $R6 $R8
  ${EndIf}
  System::Int64Op $R6 / 1024
  Pop $spaceFree
  ${If} $R6 L< $R8
    StrCpy $R0 0
  ${Else}
    StrCpy $R0 1
  ${EndIf}
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

Function .onInit
  SetShellVarContext current
  Push " /D="
  Call CheckSwitches
  Call SingleInstance
  Call FindEntry
  ${If} $entryKey == ""
    MessageBox MB_OK|MB_ICONSTOP "$(OtherEntries)" /SD IDOK
    SetErrorLevel ${EXIT_NOT_OURS}
    Quit
  ${EndIf}
  ReadRegStr $previousFolder HKCU $entryKey "InstallLocation"
  ${IfNot} ${FileExists} "$previousFolder\${UNINSTALLER}"
    StrCpy $previousFolder ""
  ${EndIf}
  ${If} $folderGiven == 1
    Call CheckGivenFolder
  ${ElseIf} $previousFolder != ""
    StrCpy $INSTDIR $previousFolder
  ${EndIf}
  Call MeasureUninstaller
FunctionEnd

Function un.onInit
  SetShellVarContext current
  Push " _?="
  Call un.CheckSwitches
  Call un.SingleInstance
  ; Started by a short path, or pointed (_?=) at another name of its folder,
  ; it still finds its entry; anywhere else it removes nothing.
  Call un.FindEntry
  ${If} $entryKey == ""
    MessageBox MB_OK|MB_ICONSTOP "$(NotThisInstallation)" /SD IDOK
    SetErrorLevel ${EXIT_NOT_OURS}
    Quit
  ${EndIf}
  ReadRegStr $INSTDIR HKCU $entryKey "InstallLocation"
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

; A file of those names is Nebulo's own only where Nebulo's entry (the mark)
; records an installation in this very folder (the files a release installs
; are the same names in every release, so the folder is all the record
; needs). Anywhere else it is the user's, or another program's, and stays.
!macro FirstExisting name id size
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
  ReadRegStr $1 HKCU $entryKey "InstallLocation"
  Push $1
  Push $INSTDIR
  Call SameFolder
  Pop $1
  ${If} $1 != 1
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

; A failed run puts back what it changed: the earlier file of each name from
; this run's folder, where it waited, or else removes the file this run put
; there.
!macro TakeBackFile name id size
  ${If} ${FileExists} "$stage\${name}.old"
    ${If} $placed_${id} == 1
      Delete "$INSTDIR\${name}"
    ${EndIf}
    System::Call 'kernel32::MoveFileExW(w "$stage\${name}.old", w "$INSTDIR\${name}", i 0) i .r0'
    ${If} $0 = 0
      StrCpy $failedPath "$INSTDIR\${name}"
      DetailPrint "$(CannotWriteDetail)"
    ${EndIf}
  ${ElseIf} $placed_${id} == 1
    Delete "$INSTDIR\${name}"
  ${EndIf}
  Delete "$stage\${name}"
!macroend

Function TakeBack
  Push $0
  ; Windows removes no folder that is a process's current one.
  SetOutPath "$TEMP"
  ${If} $stage != ""
    !insertmacro ForEachFile TakeBackFile
    RMDir $stage
    StrCpy $stage ""
  ${EndIf}
  ${If} $shortcutMade == 1
    Delete "$SMPROGRAMS\$(ShortcutName).lnk"
  ${EndIf}
  ${If} $entryWritten == 1
    ${If} $entryExisted == 1
      WriteRegStr HKCU $entryKey "DisplayName" $savedName
      WriteRegStr HKCU $entryKey "DisplayVersion" $savedVersion
      WriteRegDWORD HKCU $entryKey "EstimatedSize" $savedSize
    ${Else}
      DeleteRegKey HKCU $entryKey
    ${EndIf}
  ${EndIf}
  ${If} $saverChanged == 1
    ${If} $savedSaver == ""
      DeleteRegValue HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
    ${Else}
      WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $savedSaver
    ${EndIf}
    ${IfThen} $savedActive != "1" ${|} StrCpy $savedActive 0 ${|}
    System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i $savedActive, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
  ${EndIf}
  ; A first installation here (no entry records this folder) made the
  ; folders; an update leaves its folder.
  ReadRegStr $0 HKCU $entryKey "InstallLocation"
  Push $0
  Push $INSTDIR
  Call SameFolder
  Pop $0
  ${If} $0 != 1
    !insertmacro RemoveMadeFolders "" $INSTDIR $madeFolder
  ${EndIf}
  Pop $0
FunctionEnd

; Ends a run that could not finish with $failedCode; .onInstFailed then
; takes back what it wrote.
Function Failed
  SetErrorLevel $failedCode
  Abort
FunctionEnd

; Every abort of the section comes here: ours (Failed) and NSIS's own, a
; write that failed inside File although the space check let the run start
; (the drive filled meanwhile). An update leaves the earlier installation
; and its entry as they were. Once an update into another folder has
; removed the earlier installation, entry and all, the new one has every
; file in place: it stays, and is recorded, so that it can be set up again
; or uninstalled.
Function .onInstFailed
  ${If} $failedCode == ""
    SetErrorLevel ${EXIT_NO_SPACE}
  ${EndIf}
  ${If} $previousGone == 1
    Call RemoveStage
    Call RecordInstallation
    ; Nebulo chosen from the earlier folder stays chosen, as on success.
    ${IfThen} $R5 == 1 ${|} Call SetSaver ${|}
    DetailPrint "$(InstallIncomplete)"
  ${Else}
    Call TakeBack
    DetailPrint "$(InstallFailed)"
  ${EndIf}
FunctionEnd

Function un.Failed
  DetailPrint "$(UninstallFailed)"
  MessageBox MB_OK|MB_ICONSTOP "$(UninstallFailed)" /SD IDOK
  SetErrorLevel $failedCode
  Abort
FunctionEnd

; After a failed write or delete of $failedPath ($failedError): Retry goes
; round again, Cancel (and a silent run, which cannot ask) ends the run.
!macro RetryOrFail un message
  Call ${un}Explain
  DetailPrint "$(${message}Detail)"
  ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${message})" /SD IDCANCEL IDRETRY`
    Call ${un}Failed
  ${EndIf}
!macroend

; Push a file that File or WriteUninstaller could not write, Call: sets
; $failedError to the reason, which NSIS does not keep: the system is asked
; by creating the file once more (and removing it again).
Function WhyNotWritten
  Exch $R0
  Push $R1
  System::Call 'kernel32::CreateFileW(w R0, i 0x40000000, i 0, p 0, i 2, i 0x80, p 0) p .R1 ?e'
  Pop $failedError
  ${If} $R1 <> -1
    System::Call 'kernel32::CloseHandle(p R1)'
    Delete $R0
    StrCpy $failedError 0
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; The new file goes into this run's folder; a write cut short there leaves
; no torn file where Windows starts the saver.
!macro Stage name id size
  StrCpy $failedPath "$INSTDIR\${name}"
  ${Do}
    ClearErrors
    File "/oname=$stage\${name}" "${FILES}\${name}"
    ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
    Push "$stage\${name}"
    Call WhyNotWritten
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}
!macroend

; The earlier file goes aside into this run's folder first: a running saver
; or the settings' preview holds nebulo.scr, and then nothing has changed yet.
; Both are renames on one drive, which write nothing.
!macro PutInPlace name id size
  StrCpy $failedPath "$INSTDIR\${name}"
  ${Do}
    StrCpy $0 1
    ${If} ${FileExists} "$INSTDIR\${name}"
      System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${name}", w "$stage\${name}.old", i 0) i .r0 ?e'
      Pop $failedError
    ${EndIf}
    ${If} $0 <> 0
      System::Call 'kernel32::MoveFileExW(w "$stage\${name}", w "$INSTDIR\${name}", i 0) i .r0 ?e'
      Pop $failedError
      ${If} $0 <> 0
        StrCpy $placed_${id} 1
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}
!macroend

; After success: the earlier files that waited in this run's folder, and it.
!macro RemoveOld name id size
  Delete "$stage\${name}.old"
!macroend
Function RemoveStage
  ${If} $stage != ""
    !insertmacro ForEachFile RemoveOld
    ClearErrors
    RMDir $stage
    ${If} ${Errors}
      StrCpy $failedPath $stage
      StrCpy $failedText ""
      DetailPrint "$(CannotRemoveDetail)"
    ${EndIf}
    StrCpy $stage ""
  ${EndIf}
FunctionEnd

; This run's own folder beside the files: a name that nothing has yet.
Function MakeStage
  Push $0
  Push $1
  StrCpy $1 0
  ${Do}
    StrCpy $stage "$INSTDIR\${STAGE_PREFIX}$1"
    System::Call 'kernel32::CreateDirectoryW(w "$stage", p 0) i .r0 ?e'
    Pop $failedError
    ${IfThen} $0 <> 0 ${|} ${ExitDo} ${|}
    ${If} $failedError = ${ERROR_ALREADY_EXISTS}
    ${AndIf} $1 < 99
      IntOp $1 $1 + 1
    ${Else}
      ; the user knows the folder, not this run's own in it
      StrCpy $failedPath $INSTDIR
      StrCpy $stage ""
      !insertmacro RetryOrFail "" CannotWrite
      StrCpy $1 0
    ${EndIf}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; A file that is not there counts as removed. un: "" or "un.".
!macro Remove un path
  StrCpy $failedPath "${path}"
  ${DoWhile} ${FileExists} "${path}"
    System::Call 'kernel32::DeleteFileW(w "${path}") i .r0 ?e'
    Pop $failedError
    ; Deleting is marking for deletion at the last close, which Wine, for
    ; one, reports as done although the file stays: the file itself tells.
    ${IfNotThen} ${FileExists} "${path}" ${|} ${ExitDo} ${|}
    ${IfThen} $0 <> 0 ${|} StrCpy $failedError 5 ${|} ; ERROR_ACCESS_DENIED
    !insertmacro RetryOrFail "${un}" CannotRemove
  ${Loop}
!macroend

; After registry writes: the error flag of any of them ends the run.
!macro CheckRecorded key
  ${If} ${Errors}
    StrCpy $failedPath "HKCU\${key}"
    DetailPrint "$(CannotRecord)"
    MessageBox MB_OK|MB_ICONSTOP "$(CannotRecord)" /SD IDOK
    StrCpy $failedCode ${EXIT_FAILED}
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

  StrCpy $entryWritten 1
  ClearErrors
  WriteRegStr HKCU $entryKey "${MARK_VALUE}" "${MARK}"
  WriteRegStr HKCU $entryKey "DisplayName" "$(ProductName)"
  WriteRegStr HKCU $entryKey "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU $entryKey "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU $entryKey "DisplayIcon" "$INSTDIR\nebulo.scr"
  WriteRegStr HKCU $entryKey "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU $entryKey "EstimatedSize" $R3
  WriteRegStr HKCU $entryKey "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU $entryKey "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU $entryKey "NoModify" 1
  WriteRegDWORD HKCU $entryKey "NoRepair" 1
  WriteRegStr HKCU $entryKey "${MADE_FOLDER_VALUE}" $madeFolder
FunctionEnd

!macro RemoveOtherShortcut name
  ${If} "${name}" != "$(ShortcutName).lnk"
    Push "$SMPROGRAMS\${name}"
    Call ShortcutChoosesFrom
    Pop $0
    ; a failure here leaves nothing undone that counts
    ${IfThen} $0 == 1 ${|} Delete "$SMPROGRAMS\${name}" ${|}
  ${EndIf}
!macroend

Section
  ; The folder of the installation under the name its entry records, also
  ; where it was given by its short name, in other case or with "/".
  Push $INSTDIR
  Push $previousFolder
  Call SameFolder
  Pop $0
  ${IfThen} $0 == 1 ${|} StrCpy $INSTDIR $previousFolder ${|}

  ; A file of the same name that is not Nebulo's stops the run before
  ; anything is written. Interactive, the directory page has said so already.
  Call ForeignFile
  Pop $0
  ${If} $0 != ""
    DetailPrint "$(ForeignFile)"
    MessageBox MB_OK|MB_ICONSTOP "$(ForeignFile)" /SD IDOK
    StrCpy $failedCode ${EXIT_NOT_OURS}
    Call Failed
  ${EndIf}

  ; Whether the folder is ours to remove one day.
  StrCpy $madeFolder ""
  StrCpy $R8 $INSTDIR
  ${DoUntil} $R8 == ""
    ${IfThen} ${IsFolder} $R8 ${|} ${ExitDo} ${|}
    StrCpy $madeFolder $R8
    ${GetParent} $R8 $R8
  ${Loop}
  ${If} $madeFolder == ""
  ${AndIf} $previousFolder == $INSTDIR
    ReadRegStr $madeFolder HKCU $entryKey "${MADE_FOLDER_VALUE}"
  ${EndIf}

  ; Room for everything before the first byte is written.
  ${Do}
    Call CheckSpace
    Pop $0
    ${IfThen} $0 == 1 ${|} ${ExitDo} ${|}
    DetailPrint "$(NotEnoughSpace)"
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(NotEnoughSpace)" /SD IDCANCEL IDRETRY`
      StrCpy $failedCode ${EXIT_NO_SPACE}
      Call Failed
    ${EndIf}
  ${Loop}

  SetOverwrite try
  ClearErrors
  SetOutPath "$INSTDIR"
  ${If} ${Errors}
    ; NSIS keeps no reason: the system is asked by making the folder again.
    System::Call 'shell32::SHCreateDirectoryExW(p 0, w "$INSTDIR", p 0) i .s'
    Pop $failedError
    ${IfThen} $failedError = ${ERROR_ALREADY_EXISTS} ${|} StrCpy $failedError 0 ${|}
    StrCpy $failedPath "$INSTDIR"
    Call Explain
    DetailPrint "$(CannotWriteDetail)"
    MessageBox MB_OK|MB_ICONSTOP "$(CannotWriteDetail)" /SD IDOK
    Call Failed
  ${EndIf}
  Call MakeStage
  !insertmacro ForEachArchiveFile Stage
  StrCpy $failedPath "$INSTDIR\${UNINSTALLER}"
  ${Do}
    ClearErrors
    WriteUninstaller "$stage\${UNINSTALLER}"
    ${IfNotThen} ${Errors} ${|} ${ExitDo} ${|}
    Push "$stage\${UNINSTALLER}"
    Call WhyNotWritten
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}
  ; The saver goes first: while it is held, nothing else has changed.
  !insertmacro ForEachFile PutInPlace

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
    ReadRegStr $R7 HKCU $entryKey "${MADE_FOLDER_VALUE}"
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
      StrCpy $failedError 0
      ${IfThen} $R4 == ${EXIT_IN_USE} ${|} StrCpy $failedError 32 ${|}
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

  ; Windows drops a saver outside its system folders from the list in the
  ; settings once another is chosen: this entry chooses Nebulo again. It
  ; names the native rundll32 (see NativeSystemFolder) as the 64-bit shell
  ; that starts it sees it; made with redirection off, the shortcut's stored
  ; item is that file, not SysWOW64's.
  StrCpy $failedPath "$SMPROGRAMS\$(ShortcutName).lnk"
  ${IfNotThen} ${FileExists} $failedPath ${|} StrCpy $shortcutMade 1 ${|}
  ${Do}
    ${DisableX64FSRedirection}
    ClearErrors
    CreateShortcut "$SMPROGRAMS\$(ShortcutName).lnk" "$WINDIR\System32\rundll32.exe" \
      "desk.cpl,InstallScreenSaver $R0" "$INSTDIR\nebulo.scr" 0 SW_SHOWNORMAL "" \
      "$(ShortcutDescription)"
    StrCpy $R1 0
    ${IfThen} ${Errors} ${|} StrCpy $R1 1 ${|}
    ${EnableX64FSRedirection}
    ${IfThen} $R1 == 0 ${|} ${ExitDo} ${|}
    StrCpy $failedError 0
    !insertmacro RetryOrFail "" CannotWrite
  ${Loop}

  ; Only now, with every file in place, the entry names this installation.
  Push $entryKey
  Call KeyExists
  Pop $entryExisted
  ${If} $entryExisted == 1
    ReadRegStr $savedName HKCU $entryKey "DisplayName"
    ReadRegStr $savedVersion HKCU $entryKey "DisplayVersion"
    ReadRegDWORD $savedSize HKCU $entryKey "EstimatedSize"
  ${EndIf}
  Call RecordInstallation
  !insertmacro CheckRecorded "$entryKey"

  ClearErrors
  ${If} $R5 == 1
    Call SetSaver
  ${ElseIf} $chooseSaver == 1
  ${AndIf} ${Silent}
    Call SetSaver
  ${EndIf}
  !insertmacro CheckRecorded "${DESKTOP_KEY}"

  Call RemoveStage
  ; The entry of the other language, made by an earlier run for this folder.
  StrCpy $R9 $INSTDIR
  !insertmacro RemoveOtherShortcut "Nebulo als Bildschirmschoner wählen.lnk"
  !insertmacro RemoveOtherShortcut "Choose Nebulo as screen saver.lnk"
SectionEnd


!macro un.RemoveInstalled name
  !insertmacro Remove "un." "$INSTDIR\${name}"
!macroend

; Both languages' names, each only where it chooses the saver of this
; installation: another installation's stays.
!macro un.RemoveShortcut name
  Push "$SMPROGRAMS\${name}"
  Call un.ShortcutChoosesFrom
  Pop $0
  ${If} $0 == 1
    !insertmacro Remove "un." "$SMPROGRAMS\${name}"
  ${EndIf}
!macroend

Section "Uninstall"
  ; Before the saver's file goes: its long path is read from the disk.
  Push "$INSTDIR\nebulo.scr"
  Call un.IsCurrentSaver
  Pop $R0

  ; The saver first: while a running saver or the settings' preview holds
  ; it, nothing has changed yet. Until every file is gone, the uninstaller,
  ; the Start-menu entry and the entry stay, so that it can be run again.
  !insertmacro un.RemoveInstalled nebulo.scr
  ${If} $R0 == 1
    Call un.RestoreEarlierSaver
  ${EndIf}
  !insertmacro un.RemoveInstalled LIESMICH.txt
  !insertmacro un.RemoveInstalled README.txt
  !insertmacro un.RemoveInstalled LICENSE.txt
  ; Run in place (_?=), the uninstaller cannot remove itself: whoever ran it
  ; so removes it, as the setup program does on an update.
  Push $EXEDIR
  Push $INSTDIR
  Call un.SameFolder
  Pop $R1
  ${If} $R1 != 1
    !insertmacro un.RemoveInstalled ${UNINSTALLER}
  ${EndIf}

  StrCpy $R9 $INSTDIR
  !insertmacro un.RemoveShortcut "Nebulo als Bildschirmschoner wählen.lnk"
  !insertmacro un.RemoveShortcut "Choose Nebulo as screen saver.lnk"

  ReadRegStr $R1 HKCU $entryKey "${MADE_FOLDER_VALUE}"
  ClearErrors
  DeleteRegKey HKCU $entryKey
  ${If} ${Errors}
    StrCpy $failedPath "HKCU\$entryKey"
    StrCpy $failedError 0
    Call un.Explain
    DetailPrint "$(CannotRemoveDetail)"
    Call un.Failed
  ${EndIf}
  !insertmacro RemoveMadeFolders "un." $INSTDIR $R1
SectionEnd

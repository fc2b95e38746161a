; The Windows installer, in French, for all users or for the current user only:
; - for all users (an administrator's choice, /AllUsers on a silent install's command line): the
;   programs in Program Files\Tarvelin, the shortcut in every user's Start menu, the entries in
;   HKLM, and on request the machine's PATH;
; - for me only (no administrator needed, /CurrentUser): the programs in
;   %LOCALAPPDATA%\Programs\Tarvelin, the shortcut in the user's Start menu, the entries in HKCU,
;   and on request the user's PATH.
; Both programs, a Start-menu shortcut, "Open with" for .txt and .csv files and an uninstaller
; listed among the installed programs; tarvelin-convert on the PATH when asked (unchecked, or
; /PATH on the command line). The uninstaller removes what its mode added, only that; the
; user's remembered directory (HKCU\Software\Tarvelin) is the user's and stays.
;   makensis -DBUILD_DIR=<build-windows> -DOUTFILE=<setup.exe> -DVERSION=<2.0> tarvelin.nsi
Unicode true
; A 64-bit installer for the 64-bit programs: it sees the 64-bit Program Files and registry.
Target amd64-unicode

!define PRODUCT "Tarvelin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin"
; "Open with" for exports, without taking over the default program of their types.
!define APPLICATION_KEY "Software\Classes\Applications\tarvelin.exe"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

; An administrator is offered both modes, anyone else the current user's; the uninstaller
; takes the mode its install recorded.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE \
    "Seul un administrateur peut installer ${PRODUCT} pour tous les utilisateurs de cet ordinateur."
!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
; MultiUser.nsh has declared StrStr already.
${UnStrRep}

Name "${PRODUCT} ${VERSION}"
Caption "Installation de ${PRODUCT} ${VERSION}"
UninstallCaption "Désinstallation de ${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
; Drawn at the monitor's scale rather than stretched by Windows.
ManifestDPIAware true
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
; NSIS writes sizes with a decimal point; the folder page says it in French instead.
SpaceTexts none

!define MUI_ICON "${BUILD_DIR}\..\win32\tarvelin.ico"
!define MUI_UNICON "${BUILD_DIR}\..\win32\tarvelin.ico"
; The program's icon on a plain band, fitted to the page at any scale.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${BUILD_DIR}\..\packaging\windows\welcome.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${BUILD_DIR}\..\packaging\windows\welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
; Escape, or the close button, asks before leaving.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; Before the mouse points at a component, the box says what there is to choose.
!define MUI_COMPONENTSPAGE_TEXT_DESCRIPTION_INFO \
    "Tarvelin s'installe toujours ; la ligne de commande est au choix."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Lancer ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowRequiredSpace
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "${PRODUCT}"

Section "Tarvelin" SectionProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${BUILD_DIR}\tarvelin.exe"
    File "${BUILD_DIR}\tarvelin-convert.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\tarvelin.exe"

    ; SHCTX: HKLM for all users, HKCU for the current user, as the mode chose.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMajor" 2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMinor" 0
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvelin.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
        '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
        '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

    WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tarvelin.exe" "%1"'
    WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".txt" ""
    WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".csv" ""
    WriteRegStr SHCTX "Software\Classes\.txt\OpenWithList\tarvelin.exe" "" ""
    WriteRegStr SHCTX "Software\Classes\.csv\OpenWithList\tarvelin.exe" "" ""
SectionEnd

; The PATH of the mode's scope, so that tarvelin-convert runs from any command prompt.
Section /o "Ligne de commande" SectionPath
    Call ReadPath
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        Call WritePath
    ${EndIf}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
SectionEnd

; Last: what the programs take on the disk, for the list of installed programs.
Section "-EstimatedSize"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} \
        "La fenêtre et tarvelin-convert, un raccourci dans le menu Démarrer, « Ouvrir avec » \
        pour les fichiers .txt et .csv."
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} \
        "tarvelin-convert dans le PATH : il se lance de toute invite de commandes."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    !insertmacro MULTIUSER_INIT
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SectionPath}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

; $0: the PATH of the mode's scope, the machine's or the user's.
!macro READ_PATH PREFIX
Function ${PREFIX}ReadPath
    ${If} $MultiUser.InstallMode == "AllUsers"
        ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
    ${Else}
        ReadRegStr $0 HKCU "Environment" "Path"
    ${EndIf}
FunctionEnd

; Writes $0 as that PATH, or removes the user's when it is empty, and tells running programs.
Function ${PREFIX}WritePath
    ${If} $MultiUser.InstallMode == "AllUsers"
        WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" "$0"
    ${ElseIf} $0 == ""
        DeleteRegValue HKCU "Environment" "Path"
    ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$0"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
FunctionEnd
!macroend
!insertmacro READ_PATH ""
!insertmacro READ_PATH "un."

; "686,0 Ko": the space the chosen components need, in French form.
Function ShowRequiredSpace
    SectionGetSize ${SectionProgram} $0
    ${If} ${SectionIsSelected} ${SectionPath}
        SectionGetSize ${SectionPath} $1
        IntOp $0 $0 + $1
    ${EndIf}
    StrCpy $1 "Ko"
    ${If} $0 >= 1024
        IntOp $2 $0 % 1024
        IntOp $0 $0 / 1024
        StrCpy $1 "Mo"
    ${Else}
        StrCpy $2 0
    ${EndIf}
    IntOp $2 $2 * 10
    IntOp $2 $2 / 1024
    FindWindow $3 "#32770" "" $HWNDPARENT
    GetDlgItem $3 $3 1023
    SendMessage $3 ${WM_SETTEXT} 0 "STR:Espace requis : $0,$2 $1"
    ShowWindow $3 ${SW_SHOW}
FunctionEnd

; As the user who started the installer, not as the administrator it may have become.
Function StartProgram
    ${If} $MultiUser.InstallMode == "AllUsers"
        Exec '"$WINDIR\explorer.exe" "$INSTDIR\tarvelin.exe"'
    ${Else}
        Exec '"$INSTDIR\tarvelin.exe"'
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ; Only what the installer added to the PATH goes.
    ReadRegDWORD $2 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $2 == 1
        Call un.ReadPath
        ${UnStrRep} $0 ";$0;" ";$INSTDIR;" ";"
        StrCpy $1 $0 1 -1
        ${If} $1 == ";"
            StrCpy $0 $0 -1
        ${EndIf}
        StrCpy $0 $0 "" 1
        Call un.WritePath
    ${EndIf}
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$INSTDIR\tarvelin.exe"
    Delete "$INSTDIR\tarvelin-convert.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "${APPLICATION_KEY}"
    DeleteRegKey SHCTX "Software\Classes\.txt\OpenWithList\tarvelin.exe"
    DeleteRegKey SHCTX "Software\Classes\.csv\OpenWithList\tarvelin.exe"
SectionEnd

; The Windows installer, in French: both programs in Program Files\Tarvelin, a Start-menu
; shortcut, and an uninstaller listed among the installed programs; on request (unchecked, or
; /PATH on a silent install's command line) tarvelin-convert on the user's PATH. The user's
; remembered directory (HKCU\Software\Tarvelin) is the user's and stays.
;   makensis -DBUILD_DIR=<build-windows> -DOUTFILE=<setup.exe> tarvelin.nsi
Unicode true
; A 64-bit installer for the 64-bit programs: it sees the 64-bit Program Files and registry.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "StrFunc.nsh"
${StrStr}
${UnStrRep}

!define PRODUCT "Tarvelin"
!define VERSION "2.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin"
; "Open with" for exports, without taking over the default program of their types.
!define APPLICATION_KEY "Software\Classes\Applications\tarvelin.exe"

Name "${PRODUCT} ${VERSION}"
Caption "Installation de ${PRODUCT} ${VERSION}"
UninstallCaption "Désinstallation de ${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
; Drawn at the monitor's scale rather than stretched by Windows.
ManifestDPIAware true
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${BUILD_DIR}\..\win32\tarvelin.ico"
!define MUI_UNICON "${BUILD_DIR}\..\win32\tarvelin.ico"
; Made from the program's icon at twice the page's size, fitted to the page at any scale.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${BUILD_DIR}\..\packaging\windows\welcome.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${BUILD_DIR}\..\packaging\windows\welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

VIProductVersion "2.0.0.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "${PRODUCT}"

Section "Tarvelin" SectionProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BUILD_DIR}\tarvelin.exe"
    File "${BUILD_DIR}\tarvelin-convert.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\tarvelin.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvelin.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tarvelin.exe" "%1"'
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".txt" ""
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".csv" ""
    WriteRegStr HKLM "Software\Classes\.txt\OpenWithList\tarvelin.exe" "" ""
    WriteRegStr HKLM "Software\Classes\.csv\OpenWithList\tarvelin.exe" "" ""
SectionEnd

; The user's PATH (HKCU\Environment), so that tarvelin-convert runs from any command prompt.
Section /o "tarvelin-convert dans le PATH de l'utilisateur" SectionPath
    ReadRegStr $0 HKCU "Environment" "Path"
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKCU "Environment" "Path" "$0"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
    ${EndIf}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "UserPath" 1
SectionEnd

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SectionPath}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ; Only what the installer added to the PATH goes.
    ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "UserPath"
    ${If} $2 == 1
        ReadRegStr $0 HKCU "Environment" "Path"
        ${UnStrRep} $0 ";$0;" ";$INSTDIR;" ";"
        StrCpy $1 $0 1 -1
        ${If} $1 == ";"
            StrCpy $0 $0 -1
        ${EndIf}
        StrCpy $0 $0 "" 1
        ${If} $0 == ""
            DeleteRegValue HKCU "Environment" "Path"
        ${Else}
            WriteRegExpandStr HKCU "Environment" "Path" "$0"
        ${EndIf}
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
    ${EndIf}
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$INSTDIR\tarvelin.exe"
    Delete "$INSTDIR\tarvelin-convert.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${APPLICATION_KEY}"
    DeleteRegKey HKLM "Software\Classes\.txt\OpenWithList\tarvelin.exe"
    DeleteRegKey HKLM "Software\Classes\.csv\OpenWithList\tarvelin.exe"
SectionEnd

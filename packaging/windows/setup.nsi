; The setup program for Windows (x64): the portable folder installed under Program
; Files, Start-menu entries for both windows, an entry in Apps & features, and an
; uninstaller that removes all of it. Silent with /S. scripts/cross-windows.sh builds it:
;   makensis -DVERSION=0.1 -DSOURCE=<portable folder> -DOUTFILE=<setup.exe> setup.nsi
Unicode true
!include "x64.nsh"

Name "kalvor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\kalvor"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "kalvor"
VIAddVersionKey "FileDescription" "kalvor and vesmora setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the kalvor and vesmora authors; MIT License"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kalvor"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "This setup is for 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; Start-menu entries for everyone.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\kalvor"
  CreateShortcut "$SMPROGRAMS\kalvor\kalvor.lnk" "$INSTDIR\kalvor.exe"
  CreateShortcut "$SMPROGRAMS\kalvor\vesmora.lnk" "$INSTDIR\vesmora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "kalvor and vesmora ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The kalvor and vesmora authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalvor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\kalvor\kalvor.lnk"
  Delete "$SMPROGRAMS\kalvor\vesmora.lnk"
  RMDir "$SMPROGRAMS\kalvor"
  ; Only what the setup put there: the folder is removed only when nothing else is left.
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

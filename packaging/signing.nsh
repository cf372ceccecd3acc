; The Authenticode signatures of the uninstaller and the setup program, when
; make_setup.py is given a signing profile: it defines SIGNING (the profile)
; and SIGN (sign.py), and has made sure that no path here holds a character
; the shell would read (makensis runs these commands through it).
!ifdef SIGNING
  ; After the version block's !uninstfinalize of nebulo.nsi, which writes the
  ; uninstaller's CRC anew: the signature covers the final bytes, and it goes
  ; after the data that the CRC covers, so the uninstaller's check at start
  ; still passes.
  !uninstfinalize '"${PYTHON}" "${SIGN}" "${SIGNING}" "%1"' = 0
  ; The setup program last, once it holds the signed uninstaller.
  !finalize '"${PYTHON}" "${SIGN}" "${SIGNING}" "%1"' = 0
!endif

{ Flat chains of 300 terms of one operator level, as generated tables write them: no
  nesting, however long }
const
  Ones = 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1
    + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1;

var
  Calls: Integer;

function Touch(B: Boolean): Boolean;
begin
  Inc(Calls);
  Result := B;
end;

procedure Main;
var
  I: Integer;
  S: string;
  B: Boolean;
begin
  I := 3;
  Print(IntToStr(I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I
    + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I
    + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I
    - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I
    + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I
    + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I
    - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I
    + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I
    + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I
    - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I
    + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I
    + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I - I + I + I));
  Print(IntToStr(I * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1
    * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1
    div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1
    * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1
    div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1
    * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1
    div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1
    * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1
    div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1
    * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1
    div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1
    * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1 div 1 * 1));
  I := 150;
  B := (I = 1) or (I = 2) or (I = 3) or (I = 4) or (I = 5) or (I = 6) or (I = 7) or (I = 8) or (I = 9) or (I = 10) or (I = 11) or (I = 12) or (I = 13) or (I = 14) or (I = 15)
    or (I = 16) or (I = 17) or (I = 18) or (I = 19) or (I = 20) or (I = 21) or (I = 22) or (I = 23) or (I = 24) or (I = 25) or (I = 26) or (I = 27) or (I = 28) or (I = 29) or (I = 30)
    or (I = 31) or (I = 32) or (I = 33) or (I = 34) or (I = 35) or (I = 36) or (I = 37) or (I = 38) or (I = 39) or (I = 40) or (I = 41) or (I = 42) or (I = 43) or (I = 44) or (I = 45)
    or (I = 46) or (I = 47) or (I = 48) or (I = 49) or (I = 50) or (I = 51) or (I = 52) or (I = 53) or (I = 54) or (I = 55) or (I = 56) or (I = 57) or (I = 58) or (I = 59) or (I = 60)
    or (I = 61) or (I = 62) or (I = 63) or (I = 64) or (I = 65) or (I = 66) or (I = 67) or (I = 68) or (I = 69) or (I = 70) or (I = 71) or (I = 72) or (I = 73) or (I = 74) or (I = 75)
    or (I = 76) or (I = 77) or (I = 78) or (I = 79) or (I = 80) or (I = 81) or (I = 82) or (I = 83) or (I = 84) or (I = 85) or (I = 86) or (I = 87) or (I = 88) or (I = 89) or (I = 90)
    or (I = 91) or (I = 92) or (I = 93) or (I = 94) or (I = 95) or (I = 96) or (I = 97) or (I = 98) or (I = 99) or (I = 100) or (I = 101) or (I = 102) or (I = 103) or (I = 104) or (I = 105)
    or (I = 106) or (I = 107) or (I = 108) or (I = 109) or (I = 110) or (I = 111) or (I = 112) or (I = 113) or (I = 114) or (I = 115) or (I = 116) or (I = 117) or (I = 118) or (I = 119) or (I = 120)
    or (I = 121) or (I = 122) or (I = 123) or (I = 124) or (I = 125) or (I = 126) or (I = 127) or (I = 128) or (I = 129) or (I = 130) or (I = 131) or (I = 132) or (I = 133) or (I = 134) or (I = 135)
    or (I = 136) or (I = 137) or (I = 138) or (I = 139) or (I = 140) or (I = 141) or (I = 142) or (I = 143) or (I = 144) or (I = 145) or (I = 146) or (I = 147) or (I = 148) or (I = 149) or (I = 150)
    or (I = 151) or (I = 152) or (I = 153) or (I = 154) or (I = 155) or (I = 156) or (I = 157) or (I = 158) or (I = 159) or (I = 160) or (I = 161) or (I = 162) or (I = 163) or (I = 164) or (I = 165)
    or (I = 166) or (I = 167) or (I = 168) or (I = 169) or (I = 170) or (I = 171) or (I = 172) or (I = 173) or (I = 174) or (I = 175) or (I = 176) or (I = 177) or (I = 178) or (I = 179) or (I = 180)
    or (I = 181) or (I = 182) or (I = 183) or (I = 184) or (I = 185) or (I = 186) or (I = 187) or (I = 188) or (I = 189) or (I = 190) or (I = 191) or (I = 192) or (I = 193) or (I = 194) or (I = 195)
    or (I = 196) or (I = 197) or (I = 198) or (I = 199) or (I = 200) or (I = 201) or (I = 202) or (I = 203) or (I = 204) or (I = 205) or (I = 206) or (I = 207) or (I = 208) or (I = 209) or (I = 210)
    or (I = 211) or (I = 212) or (I = 213) or (I = 214) or (I = 215) or (I = 216) or (I = 217) or (I = 218) or (I = 219) or (I = 220) or (I = 221) or (I = 222) or (I = 223) or (I = 224) or (I = 225)
    or (I = 226) or (I = 227) or (I = 228) or (I = 229) or (I = 230) or (I = 231) or (I = 232) or (I = 233) or (I = 234) or (I = 235) or (I = 236) or (I = 237) or (I = 238) or (I = 239) or (I = 240)
    or (I = 241) or (I = 242) or (I = 243) or (I = 244) or (I = 245) or (I = 246) or (I = 247) or (I = 248) or (I = 249) or (I = 250) or (I = 251) or (I = 252) or (I = 253) or (I = 254) or (I = 255)
    or (I = 256) or (I = 257) or (I = 258) or (I = 259) or (I = 260) or (I = 261) or (I = 262) or (I = 263) or (I = 264) or (I = 265) or (I = 266) or (I = 267) or (I = 268) or (I = 269) or (I = 270)
    or (I = 271) or (I = 272) or (I = 273) or (I = 274) or (I = 275) or (I = 276) or (I = 277) or (I = 278) or (I = 279) or (I = 280) or (I = 281) or (I = 282) or (I = 283) or (I = 284) or (I = 285)
    or (I = 286) or (I = 287) or (I = 288) or (I = 289) or (I = 290) or (I = 291) or (I = 292) or (I = 293) or (I = 294) or (I = 295) or (I = 296) or (I = 297) or (I = 298) or (I = 299) or (I = 300);
  Print(BoolToStr(B, True));
  I := 301;
  B := (I = 1) or (I = 2) or (I = 3) or (I = 4) or (I = 5) or (I = 6) or (I = 7) or (I = 8) or (I = 9) or (I = 10) or (I = 11) or (I = 12) or (I = 13) or (I = 14) or (I = 15)
    or (I = 16) or (I = 17) or (I = 18) or (I = 19) or (I = 20) or (I = 21) or (I = 22) or (I = 23) or (I = 24) or (I = 25) or (I = 26) or (I = 27) or (I = 28) or (I = 29) or (I = 30)
    or (I = 31) or (I = 32) or (I = 33) or (I = 34) or (I = 35) or (I = 36) or (I = 37) or (I = 38) or (I = 39) or (I = 40) or (I = 41) or (I = 42) or (I = 43) or (I = 44) or (I = 45)
    or (I = 46) or (I = 47) or (I = 48) or (I = 49) or (I = 50) or (I = 51) or (I = 52) or (I = 53) or (I = 54) or (I = 55) or (I = 56) or (I = 57) or (I = 58) or (I = 59) or (I = 60)
    or (I = 61) or (I = 62) or (I = 63) or (I = 64) or (I = 65) or (I = 66) or (I = 67) or (I = 68) or (I = 69) or (I = 70) or (I = 71) or (I = 72) or (I = 73) or (I = 74) or (I = 75)
    or (I = 76) or (I = 77) or (I = 78) or (I = 79) or (I = 80) or (I = 81) or (I = 82) or (I = 83) or (I = 84) or (I = 85) or (I = 86) or (I = 87) or (I = 88) or (I = 89) or (I = 90)
    or (I = 91) or (I = 92) or (I = 93) or (I = 94) or (I = 95) or (I = 96) or (I = 97) or (I = 98) or (I = 99) or (I = 100) or (I = 101) or (I = 102) or (I = 103) or (I = 104) or (I = 105)
    or (I = 106) or (I = 107) or (I = 108) or (I = 109) or (I = 110) or (I = 111) or (I = 112) or (I = 113) or (I = 114) or (I = 115) or (I = 116) or (I = 117) or (I = 118) or (I = 119) or (I = 120)
    or (I = 121) or (I = 122) or (I = 123) or (I = 124) or (I = 125) or (I = 126) or (I = 127) or (I = 128) or (I = 129) or (I = 130) or (I = 131) or (I = 132) or (I = 133) or (I = 134) or (I = 135)
    or (I = 136) or (I = 137) or (I = 138) or (I = 139) or (I = 140) or (I = 141) or (I = 142) or (I = 143) or (I = 144) or (I = 145) or (I = 146) or (I = 147) or (I = 148) or (I = 149) or (I = 150)
    or (I = 151) or (I = 152) or (I = 153) or (I = 154) or (I = 155) or (I = 156) or (I = 157) or (I = 158) or (I = 159) or (I = 160) or (I = 161) or (I = 162) or (I = 163) or (I = 164) or (I = 165)
    or (I = 166) or (I = 167) or (I = 168) or (I = 169) or (I = 170) or (I = 171) or (I = 172) or (I = 173) or (I = 174) or (I = 175) or (I = 176) or (I = 177) or (I = 178) or (I = 179) or (I = 180)
    or (I = 181) or (I = 182) or (I = 183) or (I = 184) or (I = 185) or (I = 186) or (I = 187) or (I = 188) or (I = 189) or (I = 190) or (I = 191) or (I = 192) or (I = 193) or (I = 194) or (I = 195)
    or (I = 196) or (I = 197) or (I = 198) or (I = 199) or (I = 200) or (I = 201) or (I = 202) or (I = 203) or (I = 204) or (I = 205) or (I = 206) or (I = 207) or (I = 208) or (I = 209) or (I = 210)
    or (I = 211) or (I = 212) or (I = 213) or (I = 214) or (I = 215) or (I = 216) or (I = 217) or (I = 218) or (I = 219) or (I = 220) or (I = 221) or (I = 222) or (I = 223) or (I = 224) or (I = 225)
    or (I = 226) or (I = 227) or (I = 228) or (I = 229) or (I = 230) or (I = 231) or (I = 232) or (I = 233) or (I = 234) or (I = 235) or (I = 236) or (I = 237) or (I = 238) or (I = 239) or (I = 240)
    or (I = 241) or (I = 242) or (I = 243) or (I = 244) or (I = 245) or (I = 246) or (I = 247) or (I = 248) or (I = 249) or (I = 250) or (I = 251) or (I = 252) or (I = 253) or (I = 254) or (I = 255)
    or (I = 256) or (I = 257) or (I = 258) or (I = 259) or (I = 260) or (I = 261) or (I = 262) or (I = 263) or (I = 264) or (I = 265) or (I = 266) or (I = 267) or (I = 268) or (I = 269) or (I = 270)
    or (I = 271) or (I = 272) or (I = 273) or (I = 274) or (I = 275) or (I = 276) or (I = 277) or (I = 278) or (I = 279) or (I = 280) or (I = 281) or (I = 282) or (I = 283) or (I = 284) or (I = 285)
    or (I = 286) or (I = 287) or (I = 288) or (I = 289) or (I = 290) or (I = 291) or (I = 292) or (I = 293) or (I = 294) or (I = 295) or (I = 296) or (I = 297) or (I = 298) or (I = 299) or (I = 300);
  Print(BoolToStr(B, True));
  Calls := 0;
  B := Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(False)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True)
    and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True) and Touch(True);
  Print(BoolToStr(B, True) + ' ' + IntToStr(Calls));
  S := 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's' + 't' + 'u' + 'v' + 'w' + 'x' + 'y'
    + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's' + 't' + 'u' + 'v' + 'w' + 'x'
    + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's' + 't' + 'u' + 'v' + 'w'
    + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's' + 't' + 'u' + 'v'
    + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's' + 't' + 'u'
    + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's' + 't'
    + 'u' + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r' + 's'
    + 't' + 'u' + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q' + 'r'
    + 's' + 't' + 'u' + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p' + 'q'
    + 'r' + 's' + 't' + 'u' + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o' + 'p'
    + 'q' + 'r' + 's' + 't' + 'u' + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n' + 'o'
    + 'p' + 'q' + 'r' + 's' + 't' + 'u' + 'v' + 'w' + 'x' + 'y' + 'z' + 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i' + 'j' + 'k' + 'l' + 'm' + 'n';
  Print(IntToStr(Length(S)) + ' ' + Copy(S, 1, 30));
  S := S + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9)
    + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4)
    + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9) + IntToStr(0) + IntToStr(1) + IntToStr(2) + IntToStr(3) + IntToStr(4) + IntToStr(5) + IntToStr(6) + IntToStr(7) + IntToStr(8) + IntToStr(9);
  Print(IntToStr(Length(S)) + ' ' + Copy(S, 280, 30) + ' ' + IntToStr(Ones));
end;

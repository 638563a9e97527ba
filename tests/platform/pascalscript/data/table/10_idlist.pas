{ A hook as device specifications write it: edits the list of IDs to read }
var
  Calls: Integer;

procedure before_read_device(AIDs: TStrings);
var
  I: Integer;
begin
  Inc(Calls);
  for I := AIDs.Count - 1 downto 0 do
    if StrToInt(AIDs[I]) mod 2 = 0 then AIDs.Delete(I);
  if AIDs.IndexOf('905') < 0 then AIDs.Add('905');
end;

procedure Main;
var
  L: TStringList;
  I: Integer;
begin
  L := TStringList.Create;
  for I := 1 to 6 do L.Add(IntToStr(100 + I));
  before_read_device(L);
  before_read_device(L);
  Print(IntToStr(Calls) + ': ' + StringReplace(Trim(L.Text), #10, ' ', [rfReplaceAll]));
  L.Free;
end;
